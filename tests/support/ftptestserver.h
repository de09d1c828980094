#pragma once

// Starts the local academy's FTP server (tools/academy/ftp/server.py) for one
// test: a fresh root folder, port 0, optional faults, and a record of every
// command line it receives.

#include "portprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class FtpTestServer {
public:
    static constexpr const char* User = "student";
    static constexpr const char* Password = "s3cret:pw";

    FtpTestServer() = default;
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;
    ~FtpTestServer() { stop(); }

    // Where the next start() puts the server: under a launcher (nsenter into
    // a test host's network namespace), listening on host. By default on
    // 127.0.0.1 of this machine.
    void placeOn(const QStringList& launcher, const QString& host)
    {
        m_launcher = launcher;
        m_host = host;
    }

    // The rate of the stor-throttled fault for the next start(), in bytes a
    // second (0: the server's own).
    void setStorRate(int bytesPerSecond) { m_storRate = bytesPerSecond; }

    // rootPath empty: a fresh temporary root. Returns false (with a message
    // in error()) when the server does not come up within 10 s.
    bool start(const QStringList& faults = {}, const QString& rootPath = QString())
    {
        m_root = rootPath;
        if (m_root.isEmpty()) {
            m_root = m_dir.filePath(QStringLiteral("root"));
            QDir().mkpath(m_root);
        }
        const QString portFile = m_dir.filePath(QStringLiteral("port-%1").arg(++m_runs));
        m_record = m_dir.filePath(QStringLiteral("record-%1.txt").arg(m_runs));
        QStringList args{script(),
                         QStringLiteral("--root"),
                         m_root,
                         QStringLiteral("--host"),
                         m_host,
                         QStringLiteral("--port"),
                         QStringLiteral("0"),
                         QStringLiteral("--port-file"),
                         portFile,
                         QStringLiteral("--user"),
                         QStringLiteral("%1:%2").arg(User, Password),
                         QStringLiteral("--record"),
                         m_record};
        for (const QString& fault : faults)
            args << QStringLiteral("--fault") << fault;
        if (m_storRate > 0)
            args << QStringLiteral("--stor-rate") << QString::number(m_storRate);
        m_port = startPortReportingServer(m_process, args, portFile, &m_error, m_launcher);
        return m_port != 0;
    }

    void stop() { endProcess(m_process); }

    quint16 port() const { return m_port; }
    QString root() const { return m_root; }
    QString error() const { return m_error; }
    QString path(const QString& relative) const { return QDir(m_root).filePath(relative); }

    // Every command line received so far, in order.
    QStringList recorded() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static QString script()
    {
        return qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tools/academy/ftp/server.py");
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_launcher;
    QString m_host = QStringLiteral("127.0.0.1");
    QString m_root;
    QString m_record;
    QString m_error;
    quint16 m_port = 0;
    int m_runs = 0;
    int m_storRate = 0;
};
