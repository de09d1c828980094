#include "core/transfer/mainfollowups.h"

#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"

#include "core/ports.h"

namespace {

void afterUpload(TransferQueue& queue, MainFtpSession& ftp, const std::function<void(const QStringList&)>& record)
{
    // The main window asks on the connection of the upload: one the server
    // has closed counts as no size, and the student saves again.
    if (uploadArrived(queue)) {
        if (record)
            record(queue.currentJob());
    } else {
        // No record is written; the local recording stays for another try.
        dialogs().error(QString::fromUtf8(completiontext::uploadFailed));
    }
    ftp.FtpDisconnect();
}

} // namespace

void announceDownloads(const TransferQueue& queue)
{
    const QStringList missing = failedDownloads(queue);
    if (missing.isEmpty()) {
        dialogs().okBox(QString::fromUtf8(completiontext::downloadComplete));
        return;
    }
    // A partly received file stays where it is, so that the next download of
    // it continues at its end.
    dialogs().error(downloadFailureText(missing));
}

void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, const MainFollowUps& followUps)
{
    const QString kind = queue.currentField(job::Kind);
    if (kind == QLatin1String("dataup")) {
        if (queue.startNext())
            return;
        queue.inProgress = 0;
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
