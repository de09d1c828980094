/*
 * Carries out one transfer job on its own thread and turns whatever happens into an Outcome.
 * runJob() asks the subclass whether it knows the kind, runs the connect rule, moves the file and
 * records a failure in the fail log. The outcome has no lock, so it may be read only after the
 * thread has finished.
 */
#include "core/transfer/transferworker.h"

#include "core/faillog.h"
#include "core/ftp/ftpclient.h"
#include "core/transfer/download.h"
#include "core/transfer/transferqueue.h"

TransferWorker::TransferWorker(FtpClient& client, std::function<void()> connectRule, TransferJob job)
    : m_client(client), m_connectRule(std::move(connectRule)), m_job(std::move(job))
{
}

void TransferWorker::run()
{
    runJob();
}

void TransferWorker::runJob()
{
    // Checked before the connect rule, so a job of the wrong window never touches the client.
    if (!knows(m_job.kind)) {
        m_outcome = {false, QStringLiteral("Unknown job kind."), false, QString()};
        return;
    }
    const bool upload = !jobkind::isDownload(m_job.kind);
    const bool message = m_job.kind == JobKind::MessUp || m_job.kind == JobKind::MessDown;
    // MessDown gives "message download", DataUp gives "upload".
    const QString action = QLatin1String(message ? "message " : "") + QLatin1String(upload ? "upload" : "download");
    faillog::setAction(action);
    // An exception must not leave a thread's run; whatever fails here fails
    // this job only, and the completion handler follows all the same.
    try {
        // Its result is not looked at: without a usable connection the
        // transfer below fails by itself.
        m_connectRule();
        m_client.setBinary();
        if (upload) {
            // Success means that no exception came: the next line is reached only when store()
            // returns.
            m_client.store(m_job.localPath, m_job.remotePath);
            m_outcome = {true, QString(), false, QString()};
        } else {
            const QString savedAs = download::fetch(m_client, m_job.remotePath, m_job.localPath, m_job.sizeKb);
            m_outcome = {true, QString(), false, savedAs};
        }
    } catch (const FtpError& e) {
        // Caught first, since only FtpError can tell a full disk from other failures; the handlers
        // below report diskFull as false.
        m_outcome = {false, e.text(), e.isDiskFull(), QString()};
    } catch (const std::exception& e) {
        m_outcome = {false, QString::fromUtf8(e.what()), false, QString()};
    } catch (...) {
        m_outcome = {false, QStringLiteral("Unknown error."), false, QString()};
    }
    // The one place that logs, whichever handler filled the outcome.
    if (!m_outcome.ok) {
        faillog::record(action, QStringLiteral("FTP: ") + m_outcome.error, faillog::Source::Ftp);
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
