#pragma once

#include "core/db/dbconnection.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// The main window's database: the one connection with its statement holders
// sql, sql2 and TestSql, the open/retry/idle rules and the row builders.
// Everything here runs on the user-interface thread.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QObject* parent = nullptr);

    DbConnection SQLConnection1;
    SqlQuery sql{SQLConnection1};
    SqlQuery sql2{SQLConnection1};
    SqlQuery TestSql{SQLConnection1};

    // One attempt to have a working connection; false after any database
    // error, the connection then closed.
    bool DbOpenConnect();
    // Up to five attempts, two seconds apart; after the fifth failure emits
    // gaveUp() and shows the connection error.
    void DbOpen();
    // Releases the query; drops the connection when neither sql nor sql2 holds
    // a statement.
    void DbClose(SqlQuery& query);

    // INSERT and UPDATE of one row from parallel lists of columns and values.
    // "DATE" stands for now(); an empty value is NULL in an update and '' in an
    // insert. True when the server took the statement.
    bool SqlAdd(const QString& table, const QStringList& columns, const QStringList& values);
    bool SqlModify(const QString& table, const QStringList& columns, const QStringList& values, int key);

    // The statements the builders send (exposed for their callers' tests).
    static QString insertStatement(const QString& table, const QStringList& columns, const QStringList& values);
    static QString updateStatement(const QString& table, const QStringList& columns, const QStringList& values, int key);

    // The choices of a combo box from a table, in m_no order: the row's m_no
    // and its displayColumn ("coach": the coaches of the student's academy).
    // Empty (no value) when the rows could not be read.
    struct Choice {
        QString key;
        QString text;
    };
    std::optional<QList<Choice>> Config_Combo(const QString& table, const QString& displayColumn);

    // The last text of a statement that failed (for tests and diagnostics).
    QString lastError() const { return m_lastError; }

signals:
    // Five connection attempts failed: whoever disabled a button while the
    // work was under way enables it again.
    void gaveUp();

private:
    bool runGuarded(SqlQuery& query, const QString& statement);

    QString m_lastError;
};
