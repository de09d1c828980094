#pragma once

#include "core/transfer/transferjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class FtpClient;
class TransferWorker;

// One window's transfer machinery: its job table (UpDownGrid, at most 100
// jobs of one queue), the current job and its index, the
// transfer-in-progress flag and the worker of the running job
// (MainTransferWorker for the main window, MessageTransferWorker for the
// message box). Jobs of one queue run one after another on worker threads;
// jobEnded() reaches the window after each worker has ended. The flag is
// raised when a queue starts and lowered by the window once the queue's
// follow-up is over (endQueue()); busyChanged() tells every change, so
// nobody has to look. The client's progress reaches the window through the
// queue's transfer signals.
//
// Threads. Ownership passes by order, not by locks:
// - user-interface thread: every member and every signal; debug builds
//   assert it in the entry points (start, clearJobs, startNext, endQueue);
// - the running job's worker: the connect rule and the FTP client (it belongs
//   to the worker while one runs), and its own copy of the current job.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int Rows = 100;

    // Which window's worker runs the jobs, and so which job kinds it knows.
    enum class Worker { MainTransferWorker, MessageTransferWorker };

    // connectRule runs on the worker before every job (FtpConnect, FtpConnect2).
    TransferQueue(FtpClient& client, std::function<void()> connectRule, Worker worker = Worker::MainTransferWorker,
                  QObject* parent = nullptr);
    // Waits for a running worker: it uses the client and this queue's job.
    ~TransferQueue() override;

    FtpClient& client() { return m_client; }

    // A new queue in one call: the table holds the jobs (at most Rows), the
    // index is at 0, the flag raised and the first job started. An empty
    // list only clears the table and starts nothing; false then.
    bool start(const QList<TransferJob>& jobs);
    // The table empty (and with it the outcomes of an earlier queue) and
    // the index at 0, the flag as it is.
    void clearJobs();

    // The job of a table row; nullopt for a row beyond the queue's jobs.
    std::optional<TransferJob> job(int row) const;
    int jobCount() const { return int(m_jobs.size()); }
    // The current job (the one started last); nullopt before any.
    std::optional<TransferJob> current() const;
    std::optional<JobKind> currentKind() const;
    int currentIndex() const { return m_currentIndex; }

    // The queue step after a job: advances the index and starts that row when
    // it holds a job; true when it did.
    bool startNext();

    // The transfer-in-progress flag: raised from start() until endQueue().
    bool isBusy() const { return m_busy; }
    // The window's follow-up of the queue's last job is over.
    void endQueue();
    // Raises the flag without a job, as a queue's start does (for a window
    // that holds its transfers back while it works on the client itself).
    void holdBusy();

    // True while a worker of this queue runs.
    bool isRunning() const { return m_worker != nullptr; }

    // What the worker of a row reported when it ended: whether the file was
    // moved, and the failure's text otherwise. A row that has not run since
    // the last clearJobs (or start) reads as not succeeded with an empty error.
    bool jobSucceeded(int row) const;
    QString jobError(int row) const;
    // Whether a row's download failed on a full disk (its part removed).
    bool jobFoundDiskFull(int row) const;
    // Where a row's download now stands: its local path, or the free name it
    // took beside a file of that name; empty when it did not arrive.
    QString jobSavedAs(int row) const;
    // The same for the row of the current job.
    bool currentJobSucceeded() const { return jobSucceeded(m_currentIndex); }

signals:
    // A job's worker has ended (successfully or not).
    void jobEnded();
    void busyChanged(bool busy);
    // The client's progress of a file transfer, in the order the worker
    // raised it (OnWorkBegin, OnWork, OnWorkEnd).
    void transferBegan(qint64 expectedBytes, qint64 startBytes);
    void transferred(qint64 bytesSoFar);
    void transferEnded();

private:
    struct Outcome {
        bool ran = false;
        bool ok = false;
        QString error;
        bool diskFull = false;
        QString savedAs;
    };

    void setBusy(bool busy);
    void startRow(int row);

    FtpClient& m_client;
    std::function<void()> m_connectRule;
    Worker m_workerKind;
    QList<TransferJob> m_jobs;
    QList<Outcome> m_outcomes;
    int m_currentIndex = 0;
    bool m_started = false; // a job of this queue has been started
    TransferWorker* m_worker = nullptr;
    bool m_busy = false;
};
