#pragma once

// Starts tests/support/ftpproxy.py between the client and an FTP server on
// 127.0.0.1: it relays the control connection and records every byte the
// client sends; stripping, it answers AUTH with "500" itself (the offer of
// TLS taken away on the way).

#include "portprocess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class FtpProxy {
public:
    FtpProxy() = default;
    FtpProxy(const FtpProxy&) = delete;
    FtpProxy& operator=(const FtpProxy&) = delete;
    ~FtpProxy() { stop(); }

    // false (with error()) when the proxy does not come up within 10 s.
    bool start(quint16 upstreamPort, bool strip)
    {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        QStringList args{qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tests/support/ftpproxy.py"),
                         QStringLiteral("--port-file"),
                         portFile,
                         QStringLiteral("--upstream"),
                         QString::number(upstreamPort),
                         QStringLiteral("--record"),
                         m_dir.filePath(QStringLiteral("record"))};
        if (strip)
            args << QStringLiteral("--strip");
        m_port = startPortReportingServer(m_process, args, portFile, &m_error);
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
    // Every byte the client has sent so far.
    QByteArray recorded() const
    {
        QFile file(m_dir.filePath(QStringLiteral("record")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
