/*
 * Starts a program with the self-test argument and judges by its exit status and its first output
 * line whether it runs on this computer. reply builds a line of that form, and run parses it back
 * into a version; the two must change together.
 */
#include "selftest.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace selftest {

QByteArray reply(const QByteArray& program, const QByteArray& version)
{
    return program + ' ' + version + '\n';
}

Result run(const QString& executable, const QString& program, int timeoutMs)
{
    Result result;
    QProcess process;
    // A program that ignores the argument must not put a window in front of
    // the student while it runs out its time.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(executable, {QString::fromLatin1(argument())});
    if (!process.waitForStarted(timeoutMs)) {
        result.failure = process.errorString();
        return result;
    }
    // The limit applies to starting and to finishing separately, so a call may take about twice
    // timeoutMs before the kill.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.failure = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.failure = QStringLiteral("ended with status %1").arg(process.exitCode());
        return result;
    }
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray prefix = program.toLatin1() + ' ';
    const int end = out.indexOf('\n');
    if (!out.startsWith(prefix) || end < 0) {
        result.failure = QStringLiteral("answered something else");
        return result;
    }
    result.passed = true;
    // With program "prog" the output "prog 1.2" has a prefix of 5 bytes and its line end at 8, so
    // the 3 bytes "1.2" are the version.
    result.version = QString::fromLatin1(out.mid(prefix.size(), end - prefix.size()));
    return result;
}

} // namespace selftest
