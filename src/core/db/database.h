#pragma once

#include "core/db/dbconnection.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// One thread's database: the connection with its statement holders (query,
// lookupQuery and livenessQuery), the open/retry/idle rules and the row
// builders. It shows nothing: what the person is told comes from whoever
// connects gaveUp() and textRefused().
// Threads: used on one thread only, the one that made it (the core's thread
// of the program, see core/usecases/corethread.h; a test's own thread);
// interrupt() alone may be called from another thread. The signals are
// emitted on that thread.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QObject* parent = nullptr);

    DbConnection connection;            // SQLConnection1
    SqlQuery query{connection};         // sql: rows written, lists, the login
    SqlQuery lookupQuery{connection};   // sql2: lookups before and after them
    SqlQuery livenessQuery{connection}; // TestSql
    // sql of the message box: on the same connection, not counted by the idle rule.
    SqlQuery messageQuery{connection};

    // One attempt to have a working connection; false after any database
    // error, the connection then closed.
    bool tryOpen(); // DbOpenConnect
    // Up to five attempts, two seconds apart; after the fifth failure emits
    // gaveUp().
    void ensureOpen(); // DbOpen
    // Releases the query; drops the connection when neither query nor
    // lookupQuery holds a statement.
    void releaseQuery(SqlQuery& query); // DbClose

    // INSERT and UPDATE of one row from parallel lists of columns and values.
    // "DATE" stands for now(); an empty value is NULL in an update and '' in an
    // insert. True when the server took the statement.
    bool SqlAdd(const QString& table, const QStringList& columns, const QStringList& values);
    bool SqlModify(const QString& table, const QStringList& columns, const QStringList& values, int key);

    // The statements the builders send (exposed for their callers' tests).
    static QString insertStatement(const QString& table, const QStringList& columns, const QStringList& values);
    static QString updateStatement(const QString& table, const QStringList& columns, const QStringList& values,
                                   int key);

    // The choices of a combo box from a table, in m_no order: the row's m_no
    // and its displayColumn ("coach": the coaches of the academy academyCode).
    // Empty (no value) when the rows could not be read.
    struct Choice {
        QString key;
        QString text;
    };
    std::optional<QList<Choice>> choicesFrom(const QString& table, const QString& displayColumn,
                                             const QString& academyCode); // Config_Combo

    // From another thread: ends a wait for the server under way (the
    // statement fails as on a lost connection).
    void interrupt() { connection.interrupt(); }

    // The last text of a statement that failed (for tests and diagnostics).
    QString lastError() const { return m_lastError; }
    // Whether the last failed connect was a refusal of the server's
    // encryption (DbError::Kind::Tls): in the slots of gaveUp(), the reason
    // the attempts failed.
    bool lastConnectRefusedTls() const { return m_lastConnectRefusedTls; }

signals:
    // Five connection attempts failed: whoever disabled a button while the
    // work was under way enables it again, and the person is told that the
    // database cannot be reached.
    void gaveUp();
    // A statement held text that the code page cannot hold (an emoji, say)
    // and was refused before anything was sent; the DbError follows.
    void textRefused();

private:
    bool runGuarded(SqlQuery& query, const QString& statement);

    QString m_lastError;
    bool m_lastConnectRefusedTls = false;
};

// One statement between ensureOpen and releaseQuery on one of the statement holders:
// the sequence of every lookup and change.
//
//     DbStatement lookup(db, db.lookupQuery, statement);   // ensureOpen; the holder holds the statement alone
//     SqlQuery& rows = lookup.select();              // sent; the holder stands on the first row
//     ...                                            // the end of the scope: releaseQuery(db.lookupQuery)
//
// A scope left by an exception (a DbError of the statement, or the caller's
// own) does not release the holder: it keeps the failed statement's text
// until its next use, and the idle rule of releaseQuery counts it, as after any
// failed statement.
class DbStatement {
public:
    DbStatement(Database& db, SqlQuery& query, const QString& statement);
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    // Runs it as a SELECT; the holder stands on the first row. A statement
    // the server did not run is sent again, up to five times in all, and a
    // read whose connection was lost once more, each after the connect
    // rule's pause and ensureOpen. Throws DbError.
    SqlQuery& select();
    // Runs any other statement; the number of rows affected. Sent again as
    // a SELECT is when the server did not run it, never when its connection
    // was lost (it may have been run). Throws DbError.
    quint64 execute();
    // releaseQuery now (before the end of the scope).
    void release();

private:
    static constexpr int kAttempts = 5;
    // After a failed attempt: whether to send it again (after the pause and
    // ensureOpen).
    bool sendAgain(const DbError& e, int attempt, bool read);

    Database& m_db;
    SqlQuery& m_query;
    int m_exceptions;
    bool m_released = false;
};
