/*
 * Runs a list of transfer jobs one at a time, each on a worker thread of its own, and keeps what
 * each one reported. start() fills the table and starts row 0; when a worker has finished, its
 * outcome is stored under its row and jobEnded() is emitted. The queue does not go on by itself:
 * the receiver calls startNext() for the next row, and endQueue() to lower the busy flag.
 */
#include "core/transfer/transferqueue.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferworker.h"
#include "core/uithread.h"

TransferQueue::TransferQueue(FtpClient& client, std::function<void()> connectRule, Worker worker, QObject* parent)
    : QObject(parent), m_client(client), m_connectRule(std::move(connectRule)), m_workerKind(worker)
{
    // The client emits on the worker's thread; the queue tells on its own.
    connect(&client, &FtpClient::workBegin, this, &TransferQueue::transferBegan, Qt::QueuedConnection);
    // Progress and the worker's finished signal are all queued to this object from the worker's
    // thread, so a job's progress is delivered before its jobEnded().
    connect(&client, &FtpClient::work, this, &TransferQueue::transferred, Qt::QueuedConnection);
    connect(&client, &FtpClient::workEnd, this, &TransferQueue::transferEnded, Qt::QueuedConnection);
}

TransferQueue::~TransferQueue()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

bool TransferQueue::start(const QList<TransferJob>& jobs)
{
    MW_ASSERT_UI_THREAD();
    clearJobs();
    // Of 120 jobs the first 100 are kept.
    m_jobs = jobs.mid(0, Rows);
    m_outcomes = QList<Outcome>(m_jobs.size());
    if (m_jobs.isEmpty())
        return false;
    setBusy(true);
    startRow(0);
    return true;
}

void TransferQueue::clearJobs()
{
    MW_ASSERT_UI_THREAD();
    m_currentIndex = 0;
    m_started = false;
    m_jobs.clear();
    m_outcomes.clear();
}

std::optional<TransferJob> TransferQueue::job(int row) const
{
    if (row < 0 || row >= m_jobs.size())
        return std::nullopt;
    return m_jobs.at(row);
}

std::optional<TransferJob> TransferQueue::current() const
{
    // start() emits busyChanged() with the table filled but no row running yet; m_started keeps
    // row 0 from passing for the current job at that point.
    return m_started ? job(m_currentIndex) : std::nullopt;
}

std::optional<JobKind> TransferQueue::currentKind() const
{
    const std::optional<TransferJob> j = current();
    return j ? std::optional<JobKind>(j->kind) : std::nullopt;
}

void TransferQueue::startRow(int row)
{
    MW_ASSERT_UI_THREAD();
    m_currentIndex = row;
    m_started = true;
    // The worker takes a copy of the job, so clearing the table does not disturb a running
    // transfer.
    const TransferJob& job = m_jobs.at(row);
    TransferWorker* worker = nullptr;
    if (m_workerKind == Worker::MessageTransferWorker)
        worker = new MessageTransferWorker(m_client, m_connectRule, job);
    else
        worker = new MainTransferWorker(m_client, m_connectRule, job);
    // The end is reported on this (the UI) thread, also for a job that fails
    // at once: the connection is made before the thread starts.
    connect(
        worker, &QThread::finished, this,
        [this, worker, row] {
            // clearJobs() may have emptied the outcomes while the worker ran.
            if (row < m_outcomes.size()) {
                const TransferWorker::Outcome outcome = worker->outcome();
                m_outcomes[row] = {true, outcome.ok, outcome.error, outcome.diskFull, outcome.savedAs};
            }
            // Cleared before jobEnded(), because a slot may call startNext() at once, which sets
            // m_worker to the next worker.
            if (m_worker == worker)
                m_worker = nullptr;
            // Freed after the completion handler has run.
            worker->deleteLater();
            emit jobEnded();
        },
        Qt::QueuedConnection);
    m_worker = worker;
    worker->start();
}

bool TransferQueue::startNext()
{
    MW_ASSERT_UI_THREAD();
    // After the last job the index stays on it, so currentJobSucceeded() still answers for that
    // job: with three jobs and index 2, 3 >= 3 ends the queue.
    if (m_currentIndex + 1 >= m_jobs.size())
        return false;
    startRow(m_currentIndex + 1);
    return true;
}

void TransferQueue::endQueue()
{
    MW_ASSERT_UI_THREAD();
    setBusy(false);
}

void TransferQueue::holdBusy()
{
    MW_ASSERT_UI_THREAD();
    setBusy(true);
}

void TransferQueue::setBusy(bool busy)
{
    // Only a change is told: a start() after holdBusy() emits nothing.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

bool TransferQueue::jobSucceeded(int row) const
{
    return row >= 0 && row < m_outcomes.size() && m_outcomes.at(row).ok;
}

QString TransferQueue::jobError(int row) const
{
    return row >= 0 && row < m_outcomes.size() ? m_outcomes.at(row).error : QString();
}

bool TransferQueue::jobFoundDiskFull(int row) const
{
    return row >= 0 && row < m_outcomes.size() && m_outcomes.at(row).diskFull;
}

QString TransferQueue::jobSavedAs(int row) const
{
    return row >= 0 && row < m_outcomes.size() ? m_outcomes.at(row).savedAs : QString();
}
