#pragma once

// Starts a test server of ours with Debian's python3 and waits for the port
// it writes into portFile once it listens (port 0: the system's choice).
// A launcher, when given, is the command that python3 runs under (nsenter
// into a test host's network namespace, say).

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Ends a process of the test's: asked first, killed when it does not end
// within 5 s.
inline void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The port, or 0 with *error set when the server did not start or did not
// report its port within 10 s.
inline quint16 startPortReportingServer(QProcess& process, const QStringList& arguments, const QString& portFile,
                                        QString* error, const QStringList& launcher = {})
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString python = QStringLiteral("/usr/bin/python3");
    if (launcher.isEmpty())
        process.start(python, arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList{python} + arguments);
    if (!process.waitForStarted(10000)) {
        *error = process.errorString();
        return 0;
    }
    // The file may be seen before the server has written the number into it.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            const quint16 port = quint16(file.readAll().trimmed().toUInt());
            if (port != 0)
                return port;
        }
        if (deadline.hasExpired() || process.state() != QProcess::Running) {
            *error = QStringLiteral("server did not report its port");
            return 0;
        }
        QTest::qWait(20);
    }
}
