#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class FtpClient;
class TransferWorker;

// Column numbers of a transfer job (a row of the job table).
namespace job {
enum Column { Kind = 0, LocalPath, RemotePath, SizeKb, DisplayName, RecordKey, Slot1, Slot2, Slot3, Count };
}

// One window's transfer machinery: the 100 x 9 job table (UpDownGrid), the
// current job, the current job index, the transfer-in-progress flag and the
// worker of the running job (MainTransferWorker for the main window, MessageTransferWorker for the
// message box). Jobs of one queue run one after another on worker threads;
// jobEnded() reaches the window on the user-interface thread after each
// worker has ended.
//
// Ownership passes by order, not by locks: the table is touched only on the
// user-interface thread; the current job is copied before a worker starts and
// read by the worker and the progress handlers while it runs; the FTP client
// belongs to the worker while one runs.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int Rows = 100;
    static constexpr int Columns = job::Count;

    // Which window's worker runs the jobs, and so which job kinds it knows.
    enum class Worker { MainTransferWorker, MessageTransferWorker };

    // connectRule runs on the worker before every job (FtpConnect, FtpConnect2).
    TransferQueue(FtpClient& client, std::function<void()> connectRule, Worker worker = Worker::MainTransferWorker,
                  QObject* parent = nullptr);
    // Waits for a running worker: it uses the client and this queue's job.
    ~TransferQueue() override;

    FtpClient& client() { return m_client; }

    // UpDownGrid. A row number of 100 or more reads as empty.
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);
    // Fills a row from up to nine fields.
    void setRow(int row, const QStringList& fields);

    // Every cell empty, and with them the outcomes of an earlier queue; the
    // index and the flag stay.
    void UpdDownClear();
    // Copies columns 0-8 (upload) or 0-4 (download) of row into the current
    // job and starts a worker for it.
    void FileUpload(int row);
    void FileDownload(int row);

    // The queue step after a job: advances the index and starts that row when
    // it holds a job (same kind as the one that ended); true when it did.
    bool startNext();

    QStringList currentJob() const { return m_current; }
    QString currentField(int column) const { return m_current.value(column); }
    int currentIndex = 0;
    // The transfer-in-progress flag (1 while a queue runs). Read by the progress
    // handlers on the worker's thread.
    std::atomic<int> inProgress{0};

    // True while a worker of this queue runs.
    bool isRunning() const { return m_running; }

    // What the worker of a row reported when it ended: whether the file was
    // moved, and the failure's text otherwise. A row that has not run since
    // the last UpdDownClear reads as not succeeded with an empty error.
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

    void start(int row, int columns);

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
