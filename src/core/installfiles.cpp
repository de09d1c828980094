/*
 * Reads and writes small files in an install folder: a pair of sealed credentials and a branch
 * code. Both writers go through writeWhole, which fills a QSaveFile beside the target and lets
 * commitDurably sync it, rename it into place and sync the folder; copyWhole ends the same way.
 * Credentials pass from text to EUC-KR bytes, are sealed and then base64-encoded, and unsealLine
 * undoes those steps in reverse. No state is kept between calls.
 */
#include "core/installfiles.h"

#include "core/codepage.h"
#include "core/faillog.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace installfiles {

QString filePath(const QString& installFolder, const QString& name)
{
    return QDir(installFolder).filePath(name);
}

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Every step of the save file is checked: QSaveFile::commit() alone reports
// success when only its final flush failed (a full disk leaves an empty file
// in place) and ignores a failed sync.
bool commitDurably(QSaveFile& file)
{
    // The order matters: the bytes must be on the disk before the rename makes them the target,
    // and the folder is synced last because the rename is an entry in it.
    if (file.error() != QFileDevice::NoError || !platform::syncFile(file)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    return platform::syncFolder(folderOf(file.fileName()));
}

} // namespace

bool writeWhole(const QString& path, const QByteArray& data, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Before the first byte, so that no moment shows the content to others.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // A short count and the error value -1 both differ from the size; empty data passes and leaves
    // an empty file.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return commitDurably(file);
}

bool copyWhole(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 16, '\0');
    // A file of 150000 bytes arrives as 65536, 65536 and 18928; the read of 0 then ends the loop.
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0 || (n > 0 && out.write(chunk.constData(), n) != n)) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
    }
    // Set before the commit, so the file appears under its name with these permissions.
    out.setPermissions(in.permissions());
    return commitDurably(out);
}

static QString unsealLine(const QByteArray& line)
{
    // Trimming drops a carriage return left by the split at line feeds; a damaged line yields null
    // text, not partly decoded bytes.
    const auto decoded = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const auto plain = platform::unprotect(*decoded);
    if (!plain)
        return QString();
    QByteArray bytes = *plain;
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
    // value() gives an empty array for a line that is not there, so a short file needs no check.
    saved.id = unsealLine(lines.value(0));
    saved.password = unsealLine(lines.value(1));
    faillog::addSecret(saved.password);
    return saved;
}

bool writeCredentials(const QString& installFolder, const QString& id, const QString& password)
{
    faillog::addSecret(password);
    const auto sealedId = platform::protect(toEucKr(id));
    const auto sealedPw = platform::protect(toEucKr(password));
    // Both values are sealed before the file is touched, so a failure here leaves the old one as
    // it was.
    if (!sealedId || !sealedPw)
        return false;
    const QString path = filePath(installFolder, QStringLiteral("conf"));
    return writeWhole(path, sealedId->toBase64() + '\n' + sealedPw->toBase64(), true);
}

int readLastAcademy(const QString& installFolder)
{
    QFile file(filePath(installFolder, QStringLiteral("academy")));
    // Stands when the file cannot be opened; an existing but empty file replaces it with empty
    // text and so gives -1.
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
