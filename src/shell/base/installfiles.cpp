/*
 * Keeps two small files in the install folder: "conf" with the saved login and "academy" with the
 * last academy code. Both are written through writeWhole. Each credential is turned into EUC-KR,
 * protected by the platform and stored as one base64 line; unsealLine undoes these steps in
 * reverse.
 */
#include "installfiles.h"

#include "euckr.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace installfiles {

QString filePath(const QString& installFolder, const QString& name)
{
    return QDir(installFolder).filePath(name);
}

bool writeWhole(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile remembers a failed write; commit then returns false and the previous file stays in
    // place.
    file.write(data);
    return file.commit();
}

static QString unsealLine(const QByteArray& line)
{
    const auto decoded = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const auto plain = platform::unprotect(*decoded);
    if (!plain)
        return QString();
    QByteArray bytes = *plain;
    // The cast matters where char is signed: bytes of Korean characters from 0x80 up would
    // otherwise compare as negative and be cut off.
    while (!bytes.isEmpty() && quint8(bytes.back()) <= ' ')
        bytes.chop(1);
    return fromEucKr(bytes);
}

std::optional<SavedCredentials> readCredentials(const QString& installFolder)
{
    QFile file(filePath(installFolder, QStringLiteral("conf")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    SavedCredentials saved;
    // The lines are unsealed independently, so one with broken base64 gives an empty field and the
    // other is still returned.
    saved.id = unsealLine(lines.value(0));
    saved.password = unsealLine(lines.value(1));
    return saved;
}

bool writeCredentials(const QString& installFolder, const QString& id, const QString& password)
{
    const auto sealedId = platform::protect(toEucKr(id));
    const auto sealedPw = platform::protect(toEucKr(password));
    if (!sealedId || !sealedPw)
        return false;
    const QString path = filePath(installFolder, QStringLiteral("conf"));
    // Base64 text from Qt holds no line breaks, so the newline separates the two values
    // unambiguously.
    if (!writeWhole(path, sealedId->toBase64() + '\n' + sealedPw->toBase64()))
        return false;
    platform::restrictToOwner(path);
    return true;
}

int readLastAcademy(const QString& installFolder)
{
    QFile file(filePath(installFolder, QStringLiteral("academy")));
    // A file that cannot be opened reads as 0, while an empty or non-numeric one gives -1.
    QByteArray text = "0";
    if (file.open(QIODevice::ReadOnly))
        text = file.readLine(1024);
    bool ok = false;
    const int index = text.trimmed().toInt(&ok);
    return ok ? index : -1;
}

bool writeLastAcademy(const QString& installFolder, const QString& academyCode)
{
    return writeWhole(filePath(installFolder, QStringLiteral("academy")), academyCode.toLatin1());
}

} // namespace installfiles
