#pragma once

#include "core/transfer/completion.h"
#include "core/transfer/transferjob.h"

#include <QStringList>

#include <functional>

class MainFtpSession;
class TransferQueue;

// What the main window does when a job's worker has ended (its OnTerminate):
// the queue step, and after the last job of a queue the follow-up of its
// kind. The steps that belong to other pages, and what the person is told,
// come in as calls (the window connects the last two to its dialogs).
struct MainFollowUps {
    // Enables the save picture Image3 (JobKind::DataUp only).
    std::function<void()> enableSaveButton;
    // The uploaded recording is on the server: write the homework record.
    // Gets the finished job (recordKey and slots: the day's record).
    std::function<void(const TransferJob& job)> recordUpload;        // JobKind::DataUp
    std::function<void(const TransferJob& job)> recordUnsavedUpload; // JobKind::RecDataUp
    // An upload queue ended without its file on the server: no record was
    // written and the local recording stays for another try. Called before
    // the connection is closed.
    std::function<void()> uploadFailed;
    // A download queue ended: the display names of the files that did not
    // arrive (empty: every job of the queue succeeded). A partly received
    // file stays where it is, so that the next download of it continues at
    // its end.
    std::function<void(const QStringList& missing)> downloadsEnded;
};

// Runs on the user-interface thread after every job of the main window.
void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, const MainFollowUps& followUps);
