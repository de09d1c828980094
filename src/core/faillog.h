#pragma once

#include <QDateTime>
#include <QString>

// The failure log of the install folder: what went wrong, for the academy's
// help desk. One line per failure: the time, the program and its version,
// the action under way (login, save, upload, download, message, list,
// delete, update...) and the answer (the database's or FTP server's text,
// the message the person was shown). Never a password, a saved credential,
// an account's password or a message's text: every text registered with
// addSecret is cut out of what is written, and the database's texts lose
// what they quote of a statement.
//
// Rotated: past maxBytes the file becomes "merrowindstu.log.1" (the earlier
// one goes), and lines older than maxAgeDays are dropped at the first write
// of a run: two files of at most 1 MiB each.
//
// Threads: every function may be called from any thread. A failure of the
// log itself (a read-only folder, a full disk) is swallowed: the program
// goes on as if the line had been written.
namespace faillog {

// installFolder + "/log/merrowindstu.log" (platform::installFolder()).
QString path();

// The program writing ("merrowindstu" until set; the updater says "update").
void setProgram(const QString& program);

// The action under way, for the lines that do not name one (the message
// boxes): the last one begun anywhere in the program.
void setAction(const QString& action);
QString action();

// A text that never reaches the log (a password, a saved credential, a
// message's text). Texts shorter than three characters are not kept: cutting
// them out would cut every such run of characters out of every line.
void addSecret(const QString& secret);

enum class Source { Shown, Database, Ftp, Other };
// Writes one line for a failure of action (the current one when empty).
void record(const QString& action, const QString& answer, Source source = Source::Other);

// What record writes of an answer (secrets cut, quotes of a database
// statement emptied, one line, at most 500 characters).
QString cleaned(const QString& answer, Source source);

struct Limits {
    qint64 maxBytes = 1024 * 1024;
    int maxAgeDays = 7;
};
// Writes line (with its break) to file at now under limits: the rotation
// and the pruning of old lines (pruneOld), then the append. Exposed for the
// tests of the rotation; false when nothing could be written.
bool append(const QString& file, const QByteArray& line, const QDateTime& now, const Limits& limits, bool pruneOld);

} // namespace faillog
