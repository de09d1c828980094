#pragma once

// Starts tests/support/rawftppeer.py, a misbehaving FTP peer on a raw socket
// (port 0), for faults of the protocol itself: replies that never end, a
// greeting that keeps saying "120", replies that do not fit their command.

#include "portprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class RawFtpPeer {
public:
    RawFtpPeer() = default;
    RawFtpPeer(const RawFtpPeer&) = delete;
    RawFtpPeer& operator=(const RawFtpPeer&) = delete;
    ~RawFtpPeer() { stop(); }

    // false (with error()) when the peer does not come up within 10 s;
    // sizeBytes: the file that RETR sends and SIZE names.
    bool start(const QString& mode, double intervalSeconds = 1.0, int sizeBytes = 100000)
    {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        m_port = startPortReportingServer(
            m_process,
            {qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tests/support/rawftppeer.py"),
             QStringLiteral("--port-file"), portFile, QStringLiteral("--mode"), mode, QStringLiteral("--interval"),
             QString::number(intervalSeconds), QStringLiteral("--size"), QString::number(sizeBytes)},
            portFile, &m_error);
        return m_port != 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
