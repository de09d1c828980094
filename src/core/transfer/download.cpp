#include "core/transfer/download.h"

#include "core/ftp/ftpclient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace download {

namespace {

// Anything at all under that name, a dangling symbolic link included (which
// QFileInfo::exists() does not see, and a rename would replace).
bool taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

qint64 kbOf(const QString& sizeKb)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const QString text = sizeKb.trimmed();
    if (!digits.match(text).hasMatch())
        return -1;
    return text.toLongLong();
}

QString partPath(const QString& target, const QString& host, const QString& remotePath, const KnownSize& size)
{
    const QString what = QStringLiteral("%1\n%2\n%3")
                             .arg(host.toLower(), remotePath,
                                  size.bytes >= 0 ? QStringLiteral("bytes %1").arg(size.bytes)
                                                  : QStringLiteral("kb %1").arg(size.kb));
    const QByteArray digest = QCryptographicHash::hash(what.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return target + QLatin1Char('.') + QString::fromLatin1(digest) + QStringLiteral(".part");
}

QString freePath(const QString& target)
{
    if (!taken(target))
        return target;
    const QFileInfo info(target);
    const QString name = info.fileName();
    // The number goes before the last dot, unless that dot starts the name.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; n <= 999; ++n) {
        const QString path = QDir(info.path()).filePath(stem + QStringLiteral(" (%1)").arg(n) + suffix);
        if (!taken(path))
            return path;
    }
    return QString();
}

QString fetch(FtpClient& client, const QString& remotePath, const QString& target, const QString& sizeKb)
{
    const KnownSize size{client.size(remotePath), kbOf(sizeKb)};
    if (!size.known())
        throw FtpError(QStringLiteral("The server does not tell the file's size, and no size is known for it."));
    const QString part = partPath(target, client.host(), remotePath, size);
    // The part is this download's own: a server that cannot restart
    // transfers sends the file again from its start, over the part.
    const bool resume = client.canRestart();
    try {
        client.retrieve(remotePath, part, resume, size.kb);
    } catch (const FtpError& e) {
        if (e.isDiskFull())
            QFile::remove(part);
        throw;
    }
    // Whole: into place under the first free name. A name taken between the
    // look and the move makes the move fail, and the next name is tried.
    QString why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = freePath(target);
        if (path.isEmpty())
            throw FtpError(QStringLiteral("No free name for the file in its folder."));
        QFile file(part);
        if (file.rename(path))
            return path;
        why = file.errorString();
    }
    throw FtpError(QStringLiteral("Cannot move the download into place: ") + why);
}

} // namespace download
