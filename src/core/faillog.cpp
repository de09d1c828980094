/*
 * Writes failures to a log of limited size, one line each, with registered secrets cut out.
 * record() has cleaned() prepare the answer, adds the time, program and action, and passes the
 * line to append(), which prunes and rotates before it writes. The program name, action, secrets
 * and pruning flag sit in one State shared by all threads under its mutex.
 */
#include "core/faillog.h"

#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#ifndef MW_PROGRAM_VERSION
#define MW_PROGRAM_VERSION "?"
#endif

namespace faillog {

namespace {

constexpr int MaxAnswer = 500;
constexpr int MaxSecrets = 64;

struct State {
    // Not recursive: code that holds it must not call a function that locks it again, or the
    // thread waits for itself.
    QMutex mutex;
    QString program = QStringLiteral("merrowindstu");
    QString action;
    QStringList secrets; // newest last
    bool pruned = false; // the old lines of this run's file have been dropped
};

State& state()
{
    static State s;
    return s;
}

QString oneLine(QString text)
{
    // Pairs go first, so "a\r\nb" becomes "a / b" and not two blanks. Tabs go too, because they
    // part the fields of a log line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c.category() == QChar::Other_Control)
            c = u' ';
    return text.trimmed();
}

// Lines of data kept within limits: those not older than the limit's days.
QByteArray recentLines(const QByteArray& data, const QDateTime& now, int maxAgeDays)
{
    const QDateTime oldest = now.addDays(-maxAgeDays);
    QByteArray kept;
    for (const QByteArray& line : data.split('\n')) {
        if (line.isEmpty())
            continue;
        // The time is the text before the first tab. A line whose time cannot be parsed is dropped
        // like an old one.
        const QDateTime at = QDateTime::fromString(QString::fromUtf8(line.left(line.indexOf('\t'))), Qt::ISODate);
        if (at.isValid() && at >= oldest)
            kept += line + '\n';
    }
    return kept;
}

} // namespace

QString path()
{
    return QDir(platform::installFolder()).filePath(QStringLiteral("log/merrowindstu.log"));
}

void setProgram(const QString& program)
{
    QMutexLocker lock(&state().mutex);
    state().program = program;
}

void setAction(const QString& action)
{
    QMutexLocker lock(&state().mutex);
    state().action = action;
}

QString action()
{
    QMutexLocker lock(&state().mutex);
    return state().action;
}

void addSecret(const QString& secret)
{
    if (secret.size() < 3)
        return;
    QMutexLocker lock(&state().mutex);
    QStringList& secrets = state().secrets;
    if (secrets.contains(secret))
        return;
    secrets.append(secret);
    while (secrets.size() > MaxSecrets)
        secrets.removeFirst();
}

QString cleaned(const QString& answer, Source source)
{
    QString text = answer;
    {
        QMutexLocker lock(&state().mutex);
        // The longest first, so that a secret inside another goes with it.
        QStringList secrets = state().secrets;
        // With "abc" and "abcdef" registered, cutting "abc" first would leave "***def" in the
        // text.
        std::sort(secrets.begin(), secrets.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& secret : secrets)
            text.replace(secret, QLatin1String("***"));
    }
    // The server's texts quote the statement ("near '...'", "Duplicate entry
    // '...'"): values, a password or a message among them. Only the quotes go.
    if (source == Source::Database) {
        static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
        text.replace(quoted, QStringLiteral("'…'"));
    }
    // Flattening and shortening come after the secrets are cut: a secret with a line break, or one
    // split at the limit, would no longer match.
    text = oneLine(text);
    if (text.size() > MaxAnswer)
        text = text.left(MaxAnswer) + QStringLiteral("…");
    return text;
}

bool append(const QString& file, const QByteArray& line, const QDateTime& now, const Limits& limits, bool pruneOld)
{
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QString previous = file + QStringLiteral(".1");
    if (pruneOld) {
        QFile current(file);
        if (current.open(QIODevice::ReadOnly)) {
            const QByteArray data = current.read(limits.maxBytes * 2);
            current.close();
            const QByteArray kept = recentLines(data, now, limits.maxAgeDays);
            if (kept.size() != data.size()) {
                // Rewritten in place: the log is not worth a second copy on a full disk.
                if (current.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    current.write(kept);
                    current.close();
                }
            }
        }
        // The earlier file is judged as a whole by its last change, not line by line.
        const QFileInfo old(previous);
        if (old.exists() && old.lastModified() < now.addDays(-limits.maxAgeDays))
            QFile::remove(previous);
    }
    // Rotates before the limit is passed: under 1048576 bytes, a file of 1048500 and a line of 100
    // would make 1048600. The earlier file must go first, as QFile::rename does not overwrite; if
    // the rename fails, the current file is deleted to keep the limit.
    if (QFileInfo(file).size() + line.size() > limits.maxBytes && QFileInfo::exists(file)) {
        QFile::remove(previous);
        if (!QFile::rename(file, previous))
            QFile::remove(file);
    }
    QFile out(file);
    // Asked before the open, which creates the file.
    const bool fresh = !out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (fresh)
        platform::restrictToOwner(file);
    const bool written = out.write(line) == line.size();
    out.close();
    // QFile buffers what it is given, so a full disk may show only at the flush in close(); the
    // error is therefore read after it.
    return written && out.error() == QFileDevice::NoError;
}

void record(const QString& action, const QString& answer, Source source)
{
    try {
        // Done before the lock is taken, because cleaned() locks the same mutex.
        const QString text = cleaned(answer, source);
        QMutexLocker lock(&state().mutex);
        const QString doing = oneLine(action.isEmpty() ? state().action : action);
        const QString now = QDateTime::currentDateTime()
                                .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                .toString(Qt::ISODate);
        const QByteArray line = (now + u'\t' + state().program + u' ' + QStringLiteral(MW_PROGRAM_VERSION) + u'\t'
                                 + (doing.isEmpty() ? QStringLiteral("-") : doing) + u'\t' + text + u'\n')
                                    .toUtf8();
        const bool prune = !state().pruned;
        // Set before the attempt, so one write per run prunes, even if it fails. The lock is held
        // through append(), which keeps two threads from rotating or writing at once.
        state().pruned = true;
        append(path(), line, QDateTime::currentDateTime(), Limits{}, prune);
    } catch (...) {
        // The log never disturbs the program.
    }
}

} // namespace faillog
