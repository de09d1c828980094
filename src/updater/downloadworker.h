#pragma once

#include "core/update/selftest.h"
#include "core/update/signature.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>

namespace updater {

// What one download needs, fixed before the worker starts.
struct DownloadJob {
    QString address; // dotted IPv4 text
    quint16 port = 6000;
    QByteArray marker;
    QByteArray folder;    // the program's folder on the service
    QByteArray fileName;  // program name + ".exe", as the service names it
    QString tempPath;     // where the bytes go: a new file of this run's own, never an existing one
    QByteArray publicKey; // 32 bytes, or empty when the deployment has none
    // When set, a validly signed program must also pass its self-test under
    // this program name before it counts as ready.
    QString selfTestProgram;
    // The program in place. A release older than the version it reports in
    // its own self-test is not installed (one that does not answer is no
    // bar: a broken program is replaced by any valid release).
    QString installedPath;
};

// What the download came to; read only after the worker has ended.
struct DownloadState {
    qint64 announced = 0;
    qint64 received = 0;
    bool completed = false;
    updatesignature::Check signature = updatesignature::Check::Missing; // checked only with a key
    qint64 payloadSize = 0;    // bytes of the program without the signature trailer
    QByteArray signedVersion;  // the version the signature covers
    selftest::Result selfTest; // run only for a validly signed program
    // The program reported another version than the signed one.
    bool versionMismatch = false;
    // The program in place reported installedVersion, newer than the signed one.
    bool older = false;
    QByteArray installedVersion;
    // The temporary file holds the checked program without its trailer, is
    // executable and on the disk: ready to be put in place. In every other
    // case the worker has removed it.
    bool ready = false;
    bool reported = false; // the worker has shown the message of its failure
};

// The download worker: one per run, owns the connection and the temporary
// file. The bytes it checks are read back through the same open file that the
// download wrote, and are the bytes that get installed: no other name is
// opened in between.
// Messages and the gauge reach the window through signals; the window shows
// each message before the worker goes on.
// Threads: constructed and started on the user-interface thread, and state()
// read there once the worker has finished; download() (run) on its own thread,
// which emits the signals (message() through a blocking queued connection);
// cancel() from any thread.
class DownloadWorker : public QThread {
    Q_OBJECT
public:
    explicit DownloadWorker(const DownloadJob& job, QObject* parent = nullptr);

    // Any thread: the download ends within a fraction of a second.
    void cancel() { m_cancel = true; }
    const DownloadState& state() const { return m_state; }

    // Sizes of this many bytes or more are refused.
    static constexpr qint64 kSizeLimit = 5000000000LL;

    static QString writeErrorText();
    static QString diskErrorText();

signals:
    void gaugeMaximum(int kilobytes);
    void gaugePosition(int kilobytes);
    void message(const QString& text);

protected:
    void run() override { download(); }

private:
    void download(); // Execute
    void prepare(QFile& temp);
    void report(const QString& text);

    const DownloadJob m_job;
    DownloadState m_state;
    std::atomic_bool m_cancel{false};
};

} // namespace updater
