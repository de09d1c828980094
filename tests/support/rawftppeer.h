#pragma once

// Starts tests/support/rawftppeer.py, a misbehaving FTP peer on a raw socket
// (port 0), for faults of the protocol itself: replies that never end, a
// greeting that keeps saying "120", replies that do not fit their command.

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

    // false (with error()) when the peer does not come up within 10 s.
    bool start(const QString& mode, double intervalSeconds = 1.0)
    {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tests/support/rawftppeer.py"),
                         QStringLiteral("--port-file"), portFile, QStringLiteral("--mode"), mode,
                         QStringLiteral("--interval"), QString::number(intervalSeconds)});
        if (!m_process.waitForStarted(10000)) {
            m_error = m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(portFile)) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
                m_error = QStringLiteral("peer did not report its port");
                return false;
            }
            QTest::qWait(20);
        }
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        m_port = quint16(file.readAll().trimmed().toUInt());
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
