#pragma once

#include <QStringList>

#include <functional>

class MainFtp;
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
void mainJobEnded(TransferQueue& queue, MainFtp& ftp, const MainFollowUps& followUps);

// The size check after an upload queue: true when the server holds the
// remote file with more than 0 bytes. A failed request counts as no size.
bool uploadArrived(MainFtp& ftp, const QString& remotePath);

// The notice after a download queue: the plain completion notice when every
// job of the queue (rows before the current index) succeeded; otherwise an
// error box that names the files that did not arrive.
void announceDownloads(const TransferQueue& queue);

// The texts of these follow-ups.
namespace completiontext {
inline const char* const uploadFailed = "정상적으로 업로드되지 않았습니다.다시 저장버튼을 클릭해주세요.";
inline const char* const downloadComplete = "다운로드가 완료되었습니다.";
// Followed by one line per missing file.
inline const char* const downloadIncomplete = "다음 파일이 다운로드되지 않았습니다.";
inline const char* const downloadRetry = "잠시후에 다시 시도해주세요.";
} // namespace completiontext
