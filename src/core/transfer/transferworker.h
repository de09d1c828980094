#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include "core/transfer/transferjob.h"

#include <functional>

class FtpClient;

// The worker of one transfer job: connects the window's FTP client with the
// window's connect rule, moves one file and ends. It touches no control and
// reports nothing upward while it runs; what it did is read from outcome()
// after it has finished.
// Threads: constructed, started and read (outcome()) on the user-interface
// thread; run() (the connect rule and the transfer) on its own thread.
class TransferWorker : public QThread {
public:
    struct Outcome {
        bool ok = false;
        QString error;         // the failure's text, empty when the job succeeded
        bool diskFull = false; // a download that failed on a full disk
        QString savedAs;       // a download's file: its local path or a free name
    };

    TransferWorker(FtpClient& client, std::function<void()> connectRule, TransferJob job);

    // Valid once the thread has finished.
    Outcome outcome() const { return m_outcome; }

protected:
    void run() override;
    // The run of one job; errors end it and go into the outcome.
    void runJob(); // Execute

    // Whether this window's worker runs jobs of the kind.
    virtual bool knows(JobKind kind) const = 0;

private:
    FtpClient& m_client;
    std::function<void()> m_connectRule;
    TransferJob m_job;
    Outcome m_outcome;
};

// The main window's worker: recordings up ("dataup", "recdataup"), study
// materials down ("datadown").
class MainTransferWorker : public TransferWorker {
public:
    using TransferWorker::TransferWorker;

protected:
    bool knows(JobKind kind) const override;
};

// The message box's worker: attachments up ("messup") and down ("messdown").
class MessageTransferWorker : public TransferWorker {
public:
    using TransferWorker::TransferWorker;

protected:
    bool knows(JobKind kind) const override;
};
