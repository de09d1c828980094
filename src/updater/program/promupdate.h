#pragma once

#include "updater/protocol/signature.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

namespace updater {

// What one download needs, fixed before the worker starts.
struct DownloadJob {
    QString address;      // dotted IPv4 text
    quint16 port = 6000;
    QByteArray marker;
    QByteArray folder;    // the program's folder on the service
    QByteArray fileName;  // program name + ".exe", as the service names it
    QString tempPath;     // where the bytes go
    QByteArray publicKey; // 32 bytes, or empty when the deployment has none
};

// What the download came to; read only after the worker has ended.
struct DownloadState {
    qint64 announced = 0;
    qint64 received = 0;
    bool completed = false;
    updatesignature::Check signature = updatesignature::Check::Missing; // checked only with a key
    qint64 payloadSize = 0; // bytes of the program without the signature trailer
};

// The download worker: one per run, owns the connection and the temporary file.
// Messages and the gauge reach the window through signals; the window shows
// each message before the worker goes on.
class PromUpdate : public QThread {
    Q_OBJECT
public:
    explicit PromUpdate(const DownloadJob& job, QObject* parent = nullptr);

    // Any thread: the download ends within a fraction of a second.
    void cancel() { m_cancel = true; }
    const DownloadState& state() const { return m_state; }

    // Sizes of this many bytes or more are refused.
    static constexpr qint64 kSizeLimit = 5000000000LL;

signals:
    void gaugeMaximum(int kilobytes);
    void gaugePosition(int kilobytes);
    void message(const QString& text);

protected:
    void run() override { Execute(); }

private:
    void Execute();

    const DownloadJob m_job;
    DownloadState m_state;
    std::atomic_bool m_cancel{false};
};

} // namespace updater
