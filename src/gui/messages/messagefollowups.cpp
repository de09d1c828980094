#include "gui/messages/messagefollowups.h"

#include "core/ports.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"

MessageFollowUps::MessageFollowUps(TransferQueue& transfer, MessageFtp& ftp, QObject* parent)
    : QObject(parent), m_transfer(transfer), m_ftp(ftp)
{
    connect(&m_transfer, &TransferQueue::jobEnded, this, &MessageFollowUps::jobEnded);
}

void MessageFollowUps::jobEnded()
{
    const std::optional<JobKind> kind = m_transfer.currentKind();
    if (kind != JobKind::MessDown && kind != JobKind::MessUp)
        return;
    if (m_transfer.startNext())
        return;
    m_transfer.inProgress = 0;
    if (kind == JobKind::MessDown)
        afterDownload();
    else
        afterUpload();
}

void MessageFollowUps::afterDownload()
{
    disconnectPlainly(m_ftp.client);
    // The student asked for this file: one that did not arrive whole is
    // named (a part stays, for the next download to continue).
    const QStringList missing = failedDownloads(m_transfer);
    if (!missing.isEmpty())
        dialogs().error(downloadFailureText(missing));
}

void MessageFollowUps::afterUpload()
{
    // By the same rule as the main window's recordings. A server that closed
    // the connection right after confirming the upload is asked on a fresh one.
    UploadCheck check;
    check.emptyFileCounts = true;
    check.reconnect = [this] {
        m_ftp.connectOrRenew();
        m_ftp.client.setBinary();
    };
    const bool arrived = uploadArrived(m_transfer, check);
    disconnectPlainly(m_ftp.client);
    if (!arrived) {
        dialogs().error(QStringLiteral("첨부파일이 정상적으로 업로드되지 않았습니다.다시 보내기를 클릭해주세요."));
        return;
    }
    emit attachmentUploaded(*m_transfer.current());
}
