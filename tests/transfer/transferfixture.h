#pragma once

// Small helpers of the transfer tests: files with awkward bytes, remote
// folders in an FTP test server's root, and the server variant whose
// connections break right after the login.

#include "ftptestserver.h"

#include "transfer/ftpclient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace transferfixture {

inline QByteArray sampleBytes(int size, quint32 seed = 7)
{
    // Line ends and NULs first, so a transfer that is not binary-safe shows.
    QByteArray bytes("\r\n\0\n\r\x1a\xff\xfe", 8);
    QRandomGenerator random(seed);
    while (bytes.size() < size)
        bytes.append(char(random.bounded(256)));
    bytes.truncate(size);
    return bytes;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Points a client at a test server with its account.
inline void useServer(FtpClient& client, quint16 port, const QString& password = FtpTestServer::Password)
{
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setUser(FtpTestServer::User);
    client.setPassword(password);
}

// The academy's FTP server with the "drop-after-login" fault of
// tests/transfer/dropafterlogin_server.py.
class DropAfterLoginServer {
public:
    ~DropAfterLoginServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start()
    {
        const QString root = m_dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        m_record = m_dir.filePath(QStringLiteral("record.txt"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tests/transfer/dropafterlogin_server.py"),
                         QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--port-file"), portFile, QStringLiteral("--user"),
                         QStringLiteral("%1:%2").arg(FtpTestServer::User, FtpTestServer::Password),
                         QStringLiteral("--record"), m_record, QStringLiteral("--fault"),
                         QStringLiteral("drop-after-login")});
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(portFile)) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            QTest::qWait(20);
        }
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        m_port = quint16(file.readAll().trimmed().toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    QStringList recorded() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_record;
    quint16 m_port = 0;
};

// How many recorded command lines start with verb (e.g. "USER", "RETR").
inline int countCommands(const QStringList& recorded, const QString& verb)
{
    int n = 0;
    for (const QString& line : recorded)
        if (line.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

} // namespace transferfixture
