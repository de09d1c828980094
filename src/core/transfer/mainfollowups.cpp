#include "core/transfer/mainfollowups.h"

#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/uithread.h"

namespace {

void afterUpload(TransferQueue& queue, MainFtpSession& ftp, const std::function<void(const TransferJob&)>& record,
                 const std::function<void()>& failed)
{
    // The main window asks on the connection of the upload: one the server
    // has closed counts as no size, and the student saves again.
    if (uploadArrived(queue)) {
        if (record)
            record(*queue.current());
    } else if (failed) {
        failed();
    }
    ftp.disconnectFromServer();
}

} // namespace

void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, const MainFollowUps& followUps)
{
    MW_ASSERT_UI_THREAD();
    const std::optional<JobKind> kind = queue.currentKind();
    if (!kind)
        return;
    switch (*kind) {
    case JobKind::DataUp:
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        if (followUps.enableSaveButton)
            followUps.enableSaveButton();
        afterUpload(queue, ftp, followUps.recordUpload, followUps.uploadFailed);
        break;
    case JobKind::RecDataUp:
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        afterUpload(queue, ftp, followUps.recordUnsavedUpload, followUps.uploadFailed);
        break;
    case JobKind::DataDown:
        if (queue.startNext())
            return;
        queue.inProgress = 0;
        ftp.disconnectFromServer();
        if (followUps.downloadsEnded)
            followUps.downloadsEnded(failedDownloads(queue));
        break;
    case JobKind::MessUp:
    case JobKind::MessDown:
        // The message box's kinds; its own completion handler follows them.
        break;
    }
}
