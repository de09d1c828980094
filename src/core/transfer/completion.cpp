#include "core/transfer/completion.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferqueue.h"

#include <QFileInfo>

bool uploadArrived(FtpClient& client, const TransferJob& upload, bool workerEnded, const UploadCheck& check)
{
    const bool ended = workerEnded;
    const QString remotePath = upload.remotePath;
    qint64 remoteSize = -1;
    try {
        try {
            remoteSize = client.size(remotePath);
        } catch (const FtpError&) {
            // Only for an upload that ended well is a fresh connection worth it.
            if (!ended || !check.reconnect || client.isConnected())
                throw;
            check.reconnect();
            remoteSize = client.size(remotePath);
        }
    } catch (const FtpError&) {
        return false;
    }
    if (!ended || remoteSize < 0)
        return false;
    // Measured now, after the transfer: a file that changed while it was
    // sent is not the file the server holds.
    const QFileInfo local(upload.localPath);
    if (!local.exists())
        return false;
    if (local.size() == 0 && !check.emptyFileCounts)
        return false;
    return remoteSize == local.size();
}

QStringList failedDownloads(const TransferQueue& queue)
{
    QStringList names;
    for (int row = 0; row <= queue.currentIndex() && row < queue.jobCount(); ++row) {
        if (queue.jobSucceeded(row))
            continue;
        if (queue.jobFoundDiskFull(row))
            names << queue.job(row)->displayName + QStringLiteral(" (") + QString::fromUtf8(completiontext::diskFull)
                    + QLatin1Char(')');
        else
            names << queue.job(row)->displayName;
    }
    return names;
}

QStringList downloadedFiles(const TransferQueue& queue)
{
    QStringList names;
    for (int row = 0; row <= queue.currentIndex() && row < queue.jobCount(); ++row) {
        if (!queue.jobSucceeded(row))
            continue;
        const QString savedAs = queue.jobSavedAs(row);
        names << (savedAs.isEmpty() ? queue.job(row)->displayName : QFileInfo(savedAs).fileName());
    }
    return names;
}

QString downloadCompleteText(const QStringList& names)
{
    QString text = QString::fromUtf8(completiontext::downloadComplete);
    for (const QString& name : names)
        text += QLatin1Char('\n') + name;
    return text;
}

QString downloadFailureText(const QStringList& names)
{
    return QString::fromUtf8(completiontext::downloadIncomplete) + QLatin1Char('\n') + names.join(QLatin1Char('\n'))
        + QLatin1Char('\n') + QString::fromUtf8(completiontext::downloadRetry);
}
