#include "transferqueue.h"

#include "ftpclient.h"

#include <QFileInfo>
#include <QThread>

namespace {

// The worker of one job: connects with the window's rule, moves one file and
// ends. Any error ends the run; the window learns the outcome afterwards (the
// size check of an upload), never from the worker.
class TransferWorker : public QThread {
public:
    TransferWorker(FtpClient& client, std::function<void()> connectRule, QStringList job)
        : m_client(client), m_connectRule(std::move(connectRule)), m_job(std::move(job)) {}

protected:
    void run() override
    {
        const QString kind = m_job.value(job::Kind);
        const bool upload = kind == QLatin1String("dataup") || kind == QLatin1String("recdataup")
            || kind == QLatin1String("messup");
        const bool download = kind == QLatin1String("datadown") || kind == QLatin1String("messdown");
        if (!upload && !download)
            return;
        try {
            m_connectRule();
            m_client.setBinary();
            if (upload)
                m_client.store(m_job.value(job::LocalPath), m_job.value(job::RemotePath));
            else
                m_client.retrieve(m_job.value(job::RemotePath), m_job.value(job::LocalPath), true);
        } catch (const std::exception&) {
            // The job failed; the completion handler still follows.
        }
    }

private:
    FtpClient& m_client;
    std::function<void()> m_connectRule;
    QStringList m_job;
};

} // namespace

TransferQueue::TransferQueue(FtpClient& client, std::function<void()> connectRule, QObject* parent)
    : QObject(parent), m_client(client), m_connectRule(std::move(connectRule))
{
    for (int i = 0; i < Columns; ++i)
        m_current << QString();
}

TransferQueue::~TransferQueue() = default;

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

void TransferQueue::setRow(int row, const QStringList& fields)
{
    for (int c = 0; c < Columns; ++c)
        setCell(c, row, fields.value(c));
}

void TransferQueue::UpdDownClear()
{
    for (auto& row : m_table)
        for (QString& cell : row)
            cell.clear();
}

void TransferQueue::FileUpload(int row)
{
    start(row, Columns);
}

void TransferQueue::FileDownload(int row)
{
    // Downloads leave fields 5 to 8 as the previous job left them.
    start(row, job::RecordKey);
}

void TransferQueue::start(int row, int columns)
{
    for (int c = 0; c < columns; ++c)
        m_current[c] = cell(c, row);
    auto* worker = new TransferWorker(m_client, m_connectRule, m_current);
    // The end is reported on this (the UI) thread, also for a job that fails at once.
    connect(worker, &QThread::finished, this, [this, worker] {
        m_running = false;
        worker->deleteLater();
        emit jobEnded();
    }, Qt::QueuedConnection);
    m_running = true;
    worker->start();
}

bool TransferQueue::startNext()
{
    ++currentIndex;
    if (cell(job::Kind, currentIndex).isEmpty())
        return false;
    const QString kind = cell(job::Kind, currentIndex);
    if (kind == QLatin1String("datadown") || kind == QLatin1String("messdown"))
        FileDownload(currentIndex);
    else
        FileUpload(currentIndex);
    return true;
}
