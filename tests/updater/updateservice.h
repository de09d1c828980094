#pragma once

// The academy's update service (tools/academy/update/service.py) run by a
// test on a free loopback port, and the release tool that signs for it.

#include "portprocess.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

class UpdateService {
public:
    struct Options {
        QString root; // folder of the programs' folders
        QString marker;
        QString variant;   // empty: behaves
        QString sizeReply; // for the oversized-size variant
        QString record;    // file of the bytes received
        QString pause;     // seconds, for split-reply and slow-body
    };

    ~UpdateService() { stop(); }

    bool start(const Options& o, const QString& portFile)
    {
        QStringList args{QStringLiteral(MW_UPDATE_SERVICE),
                         "--root",
                         o.root,
                         "--marker=" + o.marker,
                         "--port",
                         "0",
                         "--port-file",
                         portFile};
        if (!o.variant.isEmpty())
            args << "--variant" << o.variant;
        if (!o.sizeReply.isEmpty())
            args << "--size-reply=" + o.sizeReply;
        if (!o.record.isEmpty())
            args << "--record" << o.record;
        if (!o.pause.isEmpty())
            args << "--pause" << o.pause;
        QFile::remove(portFile);
        QString error;
        m_port = startPortReportingServer(m_process, args, portFile, &error);
        return m_port != 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    quint16 port() const { return m_port; }

    // A loopback port that nobody listens on.
    static quint16 closedPort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        const quint16 p = s.serverPort();
        s.close();
        return p;
    }

    // What connection conn sent, as the service recorded it: "req <bytes>",
    // "rest <bytes>" and finally "end".
    static QList<QByteArray> recorded(const QString& recordFile, int conn)
    {
        QList<QByteArray> items;
        QFile f(recordFile);
        if (!f.open(QIODevice::ReadOnly))
            return items;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 2 || parts[0].toInt() != conn)
                continue;
            items << (parts.size() > 2 ? parts[1] + ' ' + QByteArray::fromHex(parts[2]) : parts[1]);
        }
        return items;
    }

    // Waits until connection conn is over and returns what it sent.
    static QList<QByteArray> recordedWhenEnded(const QString& recordFile, int conn, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        QList<QByteArray> items = recorded(recordFile, conn);
        while ((items.isEmpty() || items.last() != "end") && clock.elapsed() < timeoutMs) {
            QTest::qWait(20);
            items = recorded(recordFile, conn);
        }
        return items;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The release tool (tools/release), as a person making a release runs it.
struct ReleaseTool {
    static QByteArray run(const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(MW_SIGN_PATH), args);
        p.waitForFinished(60000);
        if (exitCode)
            *exitCode = p.exitCode();
        return p.readAllStandardOutput().trimmed();
    }
    // Writes a new secret key file; returns the public key's hex.
    static QByteArray keygen(const QString& secretFile) { return run({"keygen", secretFile}); }
    // version: the one the program reports in its self-test (the test
    // programs say 2.0).
    static bool sign(const QString& secretFile, const QString& in, const QString& out,
                     const QString& version = QStringLiteral("2.0"))
    {
        int code = -1;
        run({"sign", secretFile, in, out, version}, &code);
        return code == 0;
    }
};

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
