#pragma once

#include "core/transfer/completion.h"

#include <QStringList>

#include <functional>

class MainFtpSession;
class TransferQueue;

// What the main window does when a job's worker has ended (its OnTerminate):
// the queue step, and after the last job of a queue the follow-up of its
// kind. The steps that belong to other pages come in as calls.
struct MainFollowUps {
    // Enables the save picture Image3 ("dataup" only).
    std::function<void()> enableSaveButton;
    // The uploaded recording is on the server: write the homework record.
    // Gets the finished job (fields 5 to 8: the day's record and its slots).
    std::function<void(const QStringList& job)> recordUpload;          // "dataup"
    std::function<void(const QStringList& job)> recordUnsavedUpload;   // "recdataup"
};

// Runs on the user-interface thread after every job of the main window.
void mainJobEnded(TransferQueue& queue, MainFtpSession& ftp, const MainFollowUps& followUps);

// The notice after a download queue: the plain completion notice when every
// job of the queue (rows before the current index) succeeded; otherwise an
// error box that names the files that did not arrive.
void announceDownloads(const TransferQueue& queue);
