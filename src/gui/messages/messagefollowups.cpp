/*
 * Moves the message box's queue on after each ended job and, when no job is left, finishes with
 * the server on the core's thread. The queue is released in the callback, before the user is told
 * of a failure or the upload is handed on.
 */
#include "gui/messages/messagefollowups.h"

#include "core/ports.h"
#include "core/transfer/completion.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/messages.h"

MessageFollowUps::MessageFollowUps(TransferQueue& transfer, MessageFtp& ftp, CoreThread& core, QObject* parent)
    : QObject(parent), m_transfer(transfer), m_ftp(ftp), m_core(core)
{
    connect(&m_transfer, &TransferQueue::jobEnded, this, &MessageFollowUps::jobEnded);
}

void MessageFollowUps::jobEnded()
{
    // With no current job the optional is empty and differs from both kinds, so the handler
    // returns.
    const std::optional<JobKind> kind = m_transfer.currentKind();
    if (kind != JobKind::MessDown && kind != JobKind::MessUp)
        return;
    // Another job is under way; its own end brings control back here.
    if (m_transfer.startNext())
        return;
    if (kind == JobKind::MessDown)
        afterDownload();
    else
        afterUpload();
}

void MessageFollowUps::afterDownload()
{
    // The student asked for this file: one that did not arrive whole is
    // named (a part stays, for the next download to continue).
    const QStringList missing = failedDownloads(m_transfer);
    // The core's lambda captures the session itself, not this object.
    MessageFtp& ftp = m_ftp;
    m_core.run(
        this,
        [&ftp](Database&) {
            usecases::endMessageTransfers(ftp);
            return true;
        },
        [this, missing](bool) {
            m_transfer.endQueue();
            if (!missing.isEmpty())
                dialogs().error(downloadFailureText(missing));
        });
}

void MessageFollowUps::afterUpload()
{
    // Copied while the queue still holds it, because both lambdas use the job later, the second
    // after endQueue.
    const TransferJob upload = *m_transfer.current();
    const bool workerEnded = m_transfer.currentJobSucceeded();
    MessageFtp& ftp = m_ftp;
    m_core.run(
        this, [&ftp, upload, workerEnded](Database&) { return usecases::attachmentArrived(ftp, upload, workerEnded); },
        [this, upload](bool arrived) {
            m_transfer.endQueue();
            if (!arrived) {
                dialogs().error(
                    QStringLiteral("첨부파일이 정상적으로 업로드되지 않았습니다.다시 보내기를 클릭해주세요."));
                return;
            }
            emit attachmentUploaded(upload);
        });
}
