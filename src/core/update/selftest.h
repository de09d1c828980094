#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// A program's self-test: started with the single argument below, it creates
// its application object on the platform plugin of its environment and a
// native window that it never shows, then prints one line, its name, a blank
// and its version, and exits with 0, before it shows any window or touches
// any file. The updater runs a new executable this way, in its own
// environment, before it may replace the old one, so that a validly signed
// file that does not run on this computer (empty, cut short, built for
// another system, or one whose platform plugin or application object cannot
// come up) never takes the only working copy's place.
namespace selftest {

inline QByteArray argument()
{
    return QByteArrayLiteral("--self-test");
}

// "<program> <version>\n".
QByteArray reply(const QByteArray& program, const QByteArray& version);

// The new program must answer within this time (it does no more than start).
constexpr int kTimeoutMs = 30000;
// Its whole output to stdout is its one line: more than this is not the
// answer, and it is not held in memory (stderr is not kept at all).
constexpr int kMaxOutput = 4096;

// Runs executable with the self-test argument and checks its answer; on
// success the version it reported, on failure why not (for the log). A
// program that answers too much, or does not end in time, is stopped at once,
// and with it every process of its process group (it runs in one of its own,
// on Unix), so that nothing it started goes on running.
// A cancel flag, when given, ends the wait within a fraction of a second.
struct Result {
    bool passed = false;
    QString version;
    QString failure;
};
Result run(const QString& executable, const QString& program, int timeoutMs = kTimeoutMs,
           const std::atomic_bool* cancel = nullptr);

} // namespace selftest
