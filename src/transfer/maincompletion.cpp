/*
 * Decides what follows when a transfer job ends. mainJobEnded starts the next queue row and
 * returns; it is called again for that job, and once no row is left it runs the follow-up for the
 * kind. Uploads are checked on the server and then recorded or reported, downloads are summed up
 * in one notice.
 */
#include "maincompletion.h"

#include "mainftp.h"
#include "transferqueue.h"

#include "shell/base/ports.h"

namespace {

void afterUpload(TransferQueue& queue, MainFtp& ftp, const std::function<void(const QStringList&)>& record)
{
    // The size request needs the FTP connection, so the disconnect comes last.
    if (uploadArrived(ftp, queue.currentField(job::RemotePath))) {
        if (record)
            record(queue.currentJob());
    } else {
        // No record is written; the local recording stays for another try.
        dialogs().error(QString::fromUtf8(completiontext::uploadFailed));
    }
    ftp.FtpDisconnect();
}

} // namespace

bool uploadArrived(MainFtp& ftp, const QString& remotePath)
{
    try {
        return ftp.IdFTP1.size(remotePath) > 0;
    } catch (const FtpError&) {
        return false;
    }
}

void announceDownloads(const TransferQueue& queue)
{
    QStringList missing;
    // startNext has already moved currentIndex past the last job: after jobs in rows 0 to 2 it is
    // 3. The second bound covers a full table.
    for (int row = 0; row < queue.currentIndex && row < TransferQueue::Rows; ++row) {
        if (!queue.jobSucceeded(row))
            missing << queue.cell(job::DisplayName, row);
    }
    if (missing.isEmpty()) {
        dialogs().okBox(QString::fromUtf8(completiontext::downloadComplete));
        return;
    }
    // A partly received file stays where it is, so that the next download of
    // it continues at its end.
    dialogs().error(QString::fromUtf8(completiontext::downloadIncomplete) + QLatin1Char('\n')
                    + missing.join(QLatin1Char('\n')) + QLatin1Char('\n')
                    + QString::fromUtf8(completiontext::downloadRetry));
}

void mainJobEnded(TransferQueue& queue, MainFtp& ftp, const MainFollowUps& followUps)
{
    // Read before startNext, which replaces the current job with the next row.
    const QString kind = queue.currentField(job::Kind);
    if (kind == QLatin1String("dataup")) {
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        // Enabled before the check, so the button is usable when the failure text asks for another
        // save.
        if (followUps.enableSaveButton)
            followUps.enableSaveButton();
        afterUpload(queue, ftp, followUps.recordUpload);
    } else if (kind == QLatin1String("recdataup")) {
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        afterUpload(queue, ftp, followUps.recordUnsavedUpload);
    } else if (kind == QLatin1String("datadown")) {
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        ftp.FtpDisconnect();
        announceDownloads(queue);
    }
}
