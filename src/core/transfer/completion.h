#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class FtpClient;
class TransferQueue;
struct TransferJob;

// What both windows' follow-ups decide after a queue, while no worker of
// the queue runs (on the core's thread where they talk to the server).

// How the size check of an upload asks.
struct UploadCheck {
    // An empty local file that arrived empty counts (an attachment may be
    // empty; a recording never is).
    bool emptyFileCounts = false;
    // Opens a fresh connection when the one of the upload is gone (the
    // server may close it right after confirming the file); none: a lost
    // connection counts as no size.
    std::function<void()> reconnect;
};

// Whether the upload of the queue's current job reached the server whole:
// its worker ended well (a server that broke the transfer off or refused it
// at the end may still hold a part, or even all, of the bytes, and its word
// is that it did not take the file), and the server's SIZE of the remote file
// equals the local file's size in bytes. Anything else, a failed or refused
// size request included, is an upload that did not arrive: no record may
// point at it, and the local file stays for another try.
// workerEnded: whether the job's worker ended well.
bool uploadArrived(FtpClient& client, const TransferJob& upload, bool workerEnded, const UploadCheck& check = {});

// Display names of the queue's jobs (up to the current one) whose worker
// did not end well; one that failed on a full disk says so after its name.
QStringList failedDownloads(const TransferQueue& queue);

// The names of the files the queue's download jobs (up to the current one)
// saved, as they stand in the chosen folder: the free name a download took
// beside a file of its name, otherwise the local name of its display name.
QStringList downloadedFiles(const TransferQueue& queue);

// The completion notice, followed by one line per file that arrived.
QString downloadCompleteText(const QStringList& names);

// The error box's text that names the files that did not arrive.
QString downloadFailureText(const QStringList& names);

// The texts of the completion follow-ups.
namespace completiontext {
inline const char* const uploadFailed = "정상적으로 업로드되지 않았습니다.다시 저장버튼을 클릭해주세요.";
// Followed by one line per file that arrived.
inline const char* const downloadComplete = "다운로드가 완료되었습니다.";
// Followed by one line per missing file.
inline const char* const downloadIncomplete = "다음 파일이 다운로드되지 않았습니다.";
inline const char* const downloadRetry = "잠시후에 다시 시도해주세요.";
// After the name of a download that found its disk full.
inline const char* const diskFull = "디스크 공간이 부족합니다";
} // namespace completiontext
