#include "core/transfer/transferworker.h"

#include "core/ftp/ftpclient.h"
#include "core/transfer/transferqueue.h"

TransferWorker::TransferWorker(FtpClient& client, std::function<void()> connectRule, QStringList job)
    : m_client(client), m_connectRule(std::move(connectRule)), m_job(std::move(job))
{
}

void TransferWorker::run()
{
    Execute();
}

void TransferWorker::Execute()
{
    const std::optional<JobKind> kind = jobkind::fromText(m_job.value(job::Kind));
    if (!kind || !knows(*kind)) {
        m_outcome = {false, QStringLiteral("Unknown job kind.")};
        return;
    }
    const bool upload = !jobkind::isDownload(*kind);
    // An exception must not leave a thread's run; whatever fails here fails
    // this job only, and the completion handler follows all the same.
    try {
        // Its result is not looked at: without a usable connection the
        // transfer below fails by itself.
        m_connectRule();
        m_client.setBinary();
        if (upload)
            m_client.store(m_job.value(job::LocalPath), m_job.value(job::RemotePath));
        else
            m_client.retrieve(m_job.value(job::RemotePath), m_job.value(job::LocalPath), true);
        m_outcome = {true, QString()};
    } catch (const std::exception& e) {
        m_outcome = {false, QString::fromUtf8(e.what())};
    } catch (...) {
        m_outcome = {false, QStringLiteral("Unknown error.")};
    }
}

bool MainTransferWorker::knows(JobKind kind) const
{
    return kind == JobKind::DataUp || kind == JobKind::RecDataUp || kind == JobKind::DataDown;
}

bool MessageTransferWorker::knows(JobKind kind) const
{
    return kind == JobKind::MessUp || kind == JobKind::MessDown;
}
