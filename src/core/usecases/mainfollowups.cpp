/*
 * Decides what follows when a job of the main window has ended. While the queue has another job,
 * only that job is started. After the last one, the blocking server work goes to the core's thread
 * and its result call ends the queue, then tells the window. Here the FTP session is used only in
 * the work handed to the core, and the queue only outside it.
 */
#include "core/usecases/mainfollowups.h"

#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/uithread.h"
#include "core/usecases/corethread.h"

void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, CoreThread& core, QObject* receiver,
                  const MainFollowUps& followUps)
{
    MW_ASSERT_UI_THREAD();
    // Held as a copy, because the kind, record key and slots are still needed after startNext().
    const std::optional<TransferJob> ended = queue.current();
    if (!ended)
        return;
    switch (ended->kind) {
    case JobKind::DataUp:
    case JobKind::RecDataUp: {
        if (queue.startNext())
            return;
        const bool workerEnded = queue.currentJobSucceeded();
        DayRecordWrite write = followUps.recordFor ? followUps.recordFor(*ended) : DayRecordWrite();
        // Set after recordFor has answered, so the job's key and slots replace whatever the window
        // put there.
        write.key = ended->recordKey;
        write.item1 = ended->slot1;
        write.item12 = ended->slot2;
        write.item13 = ended->slot3;
        const TransferJob upload = *ended;
        core.run(
            receiver,
            [&ftp, upload, workerEnded, write](Database& db) {
                return usecases::storeUploadedRecording(db, ftp, upload, workerEnded, write);
            },
            [&queue, followUps, upload](const usecases::RecordingStored& outcome) {
                queue.endQueue();
                if (followUps.uploadEnded)
                    followUps.uploadEnded(upload, outcome);
            });
        break;
    }
    case JobKind::DataDown: {
        if (queue.startNext())
            return;
        // Both lists are read from the queue, so they must be taken before endQueue().
        const QStringList missing = failedDownloads(queue);
        const QStringList downloaded = downloadedFiles(queue);
        core.run(
            receiver,
            [&ftp](Database&) {
                ftp.disconnectFromServer();
                return true;
            },
            [&queue, followUps, downloaded, missing](bool) {
                queue.endQueue();
                if (followUps.downloadsEnded)
                    followUps.downloadsEnded(downloaded, missing);
            });
        break;
    }
    case JobKind::MessUp:
    case JobKind::MessDown:
        // The message box's kinds; its own completion handler follows them.
        break;
    }
}
