#pragma once

#include "core/transfer/transferjob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class FtpClient;
class TransferWorker;

// One window's transfer machinery: the 100 x 9 job table (UpDownGrid), the
// current job, the current job index, the transfer-in-progress flag and the
// worker of the running job (MainTransferWorker for the main window, MessageTransferWorker for the
// message box). Jobs of one queue run one after another on worker threads;
// jobEnded() reaches the window on the user-interface thread after each
// worker has ended.
//
// Threads. Ownership passes by order, not by locks:
// - user-interface thread: every member, except as below; the table is
//   touched only there, and debug builds assert it in the entry points
//   (start, clearJobs, startNext);
// - the running job's worker: the connect rule and the FTP client (it belongs
//   to the worker while one runs), and its own copy of the current job;
// - the progress handlers (on the worker's thread): currentField() and
//   inProgress, which do not change while a worker runs
//   (the current job is copied before a worker starts);
// - jobEnded() is emitted on the user-interface thread.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int Rows = 100;
    static constexpr int Columns = job::Count;

    // Which window's worker runs the jobs, and so which job kinds it knows.
    enum class Worker { MainTransferWorker, MessageTransferWorker };

    // connectRule runs on the worker before every job (connectWithRetries, connectOrRenew).
    TransferQueue(FtpClient& client, std::function<void()> connectRule, Worker worker = Worker::MainTransferWorker,
                  QObject* parent = nullptr);
    // Waits for a running worker: it uses the client and this queue's job.
    ~TransferQueue() override;

    FtpClient& client() { return m_client; }

    // A new queue in one call: the table cleared, the jobs in rows 0 on, the
    // index at 0, the in-progress flag raised and the first job started (a
    // download or an upload by its kind). An empty list only clears (table
    // and index) and starts nothing; false then. At most Rows jobs are taken.
    bool start(const QList<TransferJob>& jobs);
    // Every cell empty (and with them the outcomes of an earlier queue) and
    // the index at 0, the flag as it is: a new queue that holds no job.
    void clearJobs();

    // The job of a table row; nullopt when the row names no kind.
    std::optional<TransferJob> job(int row) const { return TransferJob::fromRow(rowCells(row)); }
    // The kind of the current job (the one started last); nullopt when its
    // row named no kind.
    std::optional<JobKind> currentKind() const { return jobkind::fromText(m_current.value(job::Kind)); }
    // The current job; nullopt as for currentKind().
    std::optional<TransferJob> current() const { return TransferJob::fromRow(m_current); }

    // UpDownGrid, the nine-column view of the jobs. A row number of 100 or
    // more reads as empty. The cells take any text (a kind no worker knows
    // runs nothing and ends with an error).
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

    QStringList rowCells(int row) const;

    // The queue step after a job: advances the index and starts that row when
    // it holds a job (same kind as the one that ended); true when it did.
    bool startNext();

    // A cell of the current job (what the progress panel shows).
    QString currentField(int column) const { return m_current.value(column); }
    int currentIndex = 0;
    // The transfer-in-progress flag (1 while a queue runs). Read by the progress
    // handlers on the worker's thread.
    std::atomic<int> inProgress{0};

    // True while a worker of this queue runs.
    bool isRunning() const { return m_running; }

    // What the worker of a row reported when it ended: whether the file was
    // moved, and the failure's text otherwise. A row that has not run since
    // the last clearJobs (or start) reads as not succeeded with an empty error.
    bool jobSucceeded(int row) const;
    QString jobError(int row) const;
    // The same for the row of the current job (the one started last).
    bool currentJobSucceeded() const { return jobSucceeded(m_currentRow); }

signals:
    // A job's worker has ended (successfully or not); on the UI thread.
    void jobEnded();

private:
    struct Outcome {
        bool ok = false;
        QString error;
    };

    // Copies columns 0-8 (upload) or 0-4 (download, by the row's kind) of row
    // into the current job and starts a worker for it.
    void startRow(int row);

    FtpClient& m_client;
    std::function<void()> m_connectRule;
    Worker m_workerKind;
    QString m_table[Rows][Columns];
    Outcome m_outcome[Rows];
    QStringList m_current;
    int m_currentRow = -1;
    TransferWorker* m_worker = nullptr;
    bool m_running = false;
};
