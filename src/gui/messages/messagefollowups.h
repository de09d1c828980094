#pragma once

#include "core/transfer/transferjob.h"

#include <QObject>

class CoreThread;
class MessageFtp;
class TransferQueue;

// What the message box does when a job of its queue has ended (its
// completion handler), on the user-interface thread: the queue step, and
// after the last job the follow-up of its kind, whose talk with the server
// runs on the core's thread (the queue stays busy until it is over). A download that did not
// arrive whole is named in an error box (its part stays for the next try);
// an upload is measured on the server, and only one that arrived whole is
// handed on to be recorded, so that no message points at a broken file.
class MessageFollowUps : public QObject {
    Q_OBJECT
public:
    // Follows every job of the queue from now on.
    MessageFollowUps(TransferQueue& transfer, MessageFtp& ftp, CoreThread& core, QObject* parent = nullptr);

    void jobEnded(); // OnTerminate2

signals:
    // The attachment of the upload job is on the server, whole; the
    // connection is closed.
    void attachmentUploaded(const TransferJob& upload);

private:
    void afterDownload();
    void afterUpload();

    TransferQueue& m_transfer;
    MessageFtp& m_ftp;
    CoreThread& m_core;
};
