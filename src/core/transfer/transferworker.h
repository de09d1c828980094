#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class FtpClient;

// The worker of one transfer job: connects the window's FTP client with the
// window's connect rule, moves one file and ends. It touches no control and
// reports nothing upward while it runs; what it did is read from outcome()
// after it has finished (on the user-interface thread).
class TransferWorker : public QThread {
public:
    struct Outcome {
        bool ok = false;
        QString error; // the failure's text, empty when the job succeeded
    };

    TransferWorker(FtpClient& client, std::function<void()> connectRule, QStringList job);

    // Valid once the thread has finished.
    Outcome outcome() const { return m_outcome; }

protected:
    void run() override;
    // The run of one job; errors end it and go into the outcome.
    void Execute();

    virtual bool isUpload(const QString& kind) const = 0;
    virtual bool isDownload(const QString& kind) const = 0;

private:
    FtpClient& m_client;
    std::function<void()> m_connectRule;
    QStringList m_job;
    Outcome m_outcome;
};

// The main window's worker: recordings up ("dataup", "recdataup"), study
// materials down ("datadown").
class MainTransferWorker : public TransferWorker {
public:
    using TransferWorker::TransferWorker;

protected:
    bool isUpload(const QString& kind) const override;
    bool isDownload(const QString& kind) const override;
};

// The message box's worker: attachments up ("messup") and down ("messdown").
class MessageTransferWorker : public TransferWorker {
public:
    using TransferWorker::TransferWorker;

protected:
    bool isUpload(const QString& kind) const override;
    bool isDownload(const QString& kind) const override;
};
