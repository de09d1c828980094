/*
 * Runs a table of transfer jobs one at a time, each on its own worker thread. start() fills the
 * table and launches row 0. When a worker finishes, its outcome is stored under its row and
 * jobEnded() is emitted on the UI thread, where the handler calls startNext() to launch the next
 * row or learn that none is left. Outcomes stay readable until clearJobs() resets them.
 */
#include "core/transfer/transferqueue.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferworker.h"
#include "core/uithread.h"

TransferQueue::TransferQueue(FtpClient& client, std::function<void()> connectRule, Worker worker, QObject* parent)
    : QObject(parent), m_client(client), m_connectRule(std::move(connectRule)), m_workerKind(worker)
{
    // startRow() assigns these fields by index, so they must exist beforehand.
    for (int i = 0; i < Columns; ++i)
        m_current << QString();
}

TransferQueue::~TransferQueue()
{
    // A QThread must not be destroyed while it runs, so this blocks until the current job has
    // ended.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

QString TransferQueue::cell(int column, int row) const
{
    if (row < 0 || row >= Rows || column < 0 || column >= Columns)
        return QString();
    return m_table[row][column];
}

void TransferQueue::setCell(int column, int row, const QString& text)
{
    if (row >= 0 && row < Rows && column >= 0 && column < Columns)
        m_table[row][column] = text;
}

QStringList TransferQueue::rowCells(int row) const
{
    QStringList cells;
    for (int c = 0; c < Columns; ++c)
        cells << cell(c, row);
    return cells;
}

bool TransferQueue::start(const QList<TransferJob>& jobs)
{
    MW_ASSERT_UI_THREAD();
    clearJobs();
    for (int row = 0; row < jobs.size() && row < Rows; ++row) {
        const QStringList cells = jobs.at(row).row();
        for (int c = 0; c < Columns; ++c)
            setCell(c, row, cells.value(c));
    }
    if (jobs.isEmpty())
        return false;
    inProgress = 1;
    startRow(0);
    return true;
}

void TransferQueue::clearJobs()
{
    MW_ASSERT_UI_THREAD();
    currentIndex = 0;
    for (auto& row : m_table)
        for (QString& cell : row)
            cell.clear();
    for (Outcome& outcome : m_outcome)
        outcome = Outcome();
}

void TransferQueue::startRow(int row)
{
    MW_ASSERT_UI_THREAD();
    // A kind no worker knows goes as an upload, and its worker refuses it.
    const std::optional<JobKind> kind = jobkind::fromText(cell(job::Kind, row));
    // Downloads leave fields 5 to 8 as the previous job left them.
    const int columns = kind && jobkind::isDownload(*kind) ? int(job::RecordKey) : Columns;
    // For a download this copies columns 0 to 4, since RecordKey is column 5.
    for (int c = 0; c < columns; ++c)
        m_current[c] = cell(c, row);
    m_currentRow = row;
    TransferWorker* worker = nullptr;
    if (m_workerKind == Worker::MessageTransferWorker)
        worker = new MessageTransferWorker(m_client, m_connectRule, m_current);
    else
        worker = new MainTransferWorker(m_client, m_connectRule, m_current);
    // The end is reported on this (the UI) thread, also for a job that fails
    // at once: the connection is made before the thread starts.
    connect(
        worker, &QThread::finished, this,
        [this, worker, row] {
            if (row >= 0 && row < Rows) {
                const TransferWorker::Outcome outcome = worker->outcome();
                m_outcome[row] = {outcome.ok, outcome.error};
            }
            // The state is reset before jobEnded(), because its handler may start the next row at
            // once and set m_worker and m_running again; a reset afterwards would wipe out the new
            // job's state.
            if (m_worker == worker)
                m_worker = nullptr;
            m_running = false;
            // Freed after the completion handler has run.
            worker->deleteLater();
            emit jobEnded();
        },
        Qt::QueuedConnection);
    m_worker = worker;
    m_running = true;
    worker->start();
}

bool TransferQueue::startNext()
{
    MW_ASSERT_UI_THREAD();
    // The index moves on even when no job follows: after three jobs it is 3, and failedDownloads()
    // walks rows 0 to 2. Past the last row cell() returns an empty text, so a full table ends the
    // same way.
    ++currentIndex;
    if (cell(job::Kind, currentIndex).isEmpty())
        return false;
    startRow(currentIndex);
    return true;
}

bool TransferQueue::jobSucceeded(int row) const
{
    return row >= 0 && row < Rows && m_outcome[row].ok;
}

QString TransferQueue::jobError(int row) const
{
    return row >= 0 && row < Rows ? m_outcome[row].error : QString();
}
