#pragma once

#include "core/db/dayrecord.h"
#include "core/transfer/transferjob.h"
#include "core/usecases/homework.h"

#include <QStringList>

#include <functional>

class CoreThread;
class MainFtpSession;
class QObject;
class TransferQueue;

// What the main window does when a job's worker has ended (its OnTerminate):
// the queue step, and after the last job of a queue the follow-up of its
// kind on the core's thread (the size check and the day's record of an
// uploaded recording, the end of the connection). The queue stays busy until
// the follow-up is over. What the window holds and shows comes in as calls,
// made on the user-interface thread.
struct MainFollowUps {
    // The record an uploaded recording is written into, from the window's
    // fields as they are now (JobKind::DataUp and RecDataUp): the job's record
    // key and slots are filled in by the follow-up.
    std::function<DayRecordWrite(const TransferJob& upload)> recordFor;
    // An upload queue's follow-up is over: whether the file arrived and the
    // record was stored (a file that did not arrive, or a record that was not
    // written, leaves the local recording for another try).
    std::function<void(const TransferJob& upload, const usecases::RecordingStored& outcome)> uploadEnded;
    // A download queue ended: the names of the files that arrived
    // (downloadedFiles) and the display names of the files that did not
    // (empty: every job of the queue succeeded). A partly received
    // file stays where it is, so that the next download of it continues at
    // its end.
    std::function<void(const QStringList& downloaded, const QStringList& missing)> downloadsEnded;
};

// Runs on the user-interface thread after every job of the main window;
// followUps' calls come back to receiver's thread, unless it is gone.
void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, CoreThread& core, QObject* receiver,
                  const MainFollowUps& followUps);
