#include "core/update/selftest.h"

#include <QDeadlineTimer>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace selftest {

QByteArray reply(const QByteArray& program, const QByteArray& version)
{
    return program + ' ' + version + '\n';
}

Result run(const QString& executable, const QString& program, int timeoutMs, const std::atomic_bool* cancel)
{
    constexpr int kSliceMs = 100;
    Result result;
    QProcess process;
    // The program is tried in the updater's own environment (its display,
    // its platform plugin), where it is started afterwards: one that cannot
    // come up there fails here.
#ifdef Q_OS_UNIX
    // A process group of its own, so that a stop ends whatever it started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QDeadlineTimer deadline(timeoutMs);
    process.start(executable, {QString::fromLatin1(argument())});
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
        result.failure = process.errorString();
        return result;
    }
    // Read as it comes, so that the pipe never holds the program up and
    // memory never holds more than the limit and one pipe's content.
    QByteArray out;
    auto stop = [&](const QString& why) {
#ifdef Q_OS_UNIX
        // Still running, so not yet reaped: its id is its group's and no other's.
        const qint64 pid = process.processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
#endif
        process.kill();
        process.waitForFinished(5000);
        result.failure = why;
        return result;
    };
    for (;;) {
        out += process.read(kMaxOutput + 1 - out.size());
        if (out.size() > kMaxOutput)
            return stop(QStringLiteral("answered more than %1 bytes").arg(kMaxOutput));
        if (process.state() == QProcess::NotRunning)
            break;
        if ((cancel && cancel->load()) || deadline.hasExpired())
            return stop(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        process.waitForReadyRead(int(qMin<qint64>(kSliceMs, qMax<qint64>(1, deadline.remainingTime()))));
    }
    out += process.read(kMaxOutput + 1 - out.size());
    if (out.size() > kMaxOutput) {
        result.failure = QStringLiteral("answered more than %1 bytes").arg(kMaxOutput);
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.failure = QStringLiteral("ended with status %1").arg(process.exitCode());
        return result;
    }
    const QByteArray prefix = program.toLatin1() + ' ';
    const int end = out.indexOf('\n');
    if (!out.startsWith(prefix) || end < 0) {
        result.failure = QStringLiteral("answered something else");
        return result;
    }
    // A Windows program's standard output is in text mode: its line ends CR LF.
    const int lineEnd = end > 0 && out.at(end - 1) == '\r' ? end - 1 : end;
    result.passed = true;
    result.version = QString::fromLatin1(out.mid(prefix.size(), lineEnd - prefix.size()));
    return result;
}

} // namespace selftest
