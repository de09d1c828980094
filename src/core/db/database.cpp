#include "core/db/database.h"

#include "core/faillog.h"
#include "core/timedelay.h"

#include <exception>

Database::Database(QObject* parent) : QObject(parent)
{
    connection.setRefusalReport([this] { emit textRefused(); });
}

bool Database::tryOpen()
{
    try {
        if (connection.isOpen()) {
            livenessQuery.close();
            livenessQuery.clear();
            livenessQuery.add(QStringLiteral("select m_no from _test"));
            livenessQuery.open();
            livenessQuery.close();
        } else {
            connection.open();
        }
        m_lastConnectRefusedTls = false;
        return true;
    } catch (const DbError& e) {
        m_lastError = QString::fromStdString(e.what());
        m_lastConnectRefusedTls = e.kind() == DbError::Kind::Tls;
        livenessQuery.close();
        connection.close();
        return false;
    }
}

void Database::ensureOpen()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (tryOpen())
            return;
        RetryDelay(2);
    }
    faillog::record(QString(), QStringLiteral("DB connect failed 5 times: ") + m_lastError, faillog::Source::Database);
    emit gaveUp();
}

void Database::releaseQuery(SqlQuery& query)
{
    query.clear();
    query.close();
    if (query.lineCount() == 0 && lookupQuery.lineCount() == 0)
        connection.close();
}

// Values go between the quotes as given, so callers escape them first. The last value brings the
// closing parenthesis, so the list must not be empty. Columns a,b with values 5,DATE give: insert
// into t (a,b)values('5', now() ).
QString Database::insertStatement(const QString& table, const QStringList& columns, const QStringList& values)
{
    QString s = QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
        + QStringLiteral(")values(");
    for (int i = 0; i < values.size(); ++i) {
        const QString sep = i + 1 < values.size() ? QStringLiteral(",") : QStringLiteral(")");
        if (values.at(i) == QLatin1String("DATE"))
            s += QStringLiteral(" now() ") + sep;
        else
            s += QLatin1Char('\'') + values.at(i) + QLatin1Char('\'') + sep;
    }
    return s;
}

QString Database::updateStatement(const QString& table, const QStringList& columns, const QStringList& values, int key)
{
    QString s = QStringLiteral("update ") + table + QStringLiteral(" set ");
    for (int i = 0; i < values.size(); ++i) {
        const bool last = i + 1 == values.size();
        const QString& column = columns.value(i);
        const QString& v = values.at(i);
        if (v == QLatin1String("DATE"))
            s += column + QStringLiteral("=now() ") + (last ? QString() : QStringLiteral(","));
        else if (v.isEmpty())
            s += column + QStringLiteral("=null") + (last ? QStringLiteral(" ") : QStringLiteral(","));
        else
            s += column + QStringLiteral("='") + v + QLatin1Char('\'')
                + (last ? QStringLiteral(" ") : QStringLiteral(","));
    }
    s += QStringLiteral(" where m_no='") + QString::number(key) + QLatin1Char('\'');
    return s;
}

bool Database::runGuarded(SqlQuery& query, const QString& statement)
{
    try {
        DbStatement change(*this, query, statement);
        change.execute();
        return true;
    } catch (const DbError& e) {
        // The query keeps its text until its next use, as after any failed statement.
        m_lastError = QString::fromStdString(e.what());
        return false;
    }
}

bool Database::SqlAdd(const QString& table, const QStringList& columns, const QStringList& values)
{
    return runGuarded(query, insertStatement(table, columns, values));
}

bool Database::SqlModify(const QString& table, const QStringList& columns, const QStringList& values, int key)
{
    return runGuarded(query, updateStatement(table, columns, values, key));
}

std::optional<QList<Database::Choice>> Database::choicesFrom(const QString& table, const QString& displayColumn,
                                                             const QString& academyCode)
{
    const QString statement = table == QLatin1String("coach")
        ? QStringLiteral("select * from ") + table + QStringLiteral(" where m_academy='") + academyCode
            + QStringLiteral("' and m_type >= 5 order by m_no asc")
        : QStringLiteral("select * from ") + table + QStringLiteral(" order by m_no asc");
    try {
        DbStatement lookup(*this, lookupQuery, statement);
        QList<Choice> choices;
        for (SqlQuery& rows = lookup.select(); !rows.eof(); rows.next())
            choices.append({rows.field(QStringLiteral("m_no")), rows.field(displayColumn)});
        return choices;
    } catch (const DbError& e) {
        m_lastError = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

DbStatement::DbStatement(Database& db, SqlQuery& query, const QString& statement)
    : m_db(db), m_query(query), m_exceptions(std::uncaught_exceptions())
{
    m_db.ensureOpen();
    m_query.close();
    m_query.clear();
    m_query.add(statement);
}

DbStatement::~DbStatement()
{
    if (!m_released && std::uncaught_exceptions() == m_exceptions)
        m_db.releaseQuery(m_query);
}

namespace {

// A statement's failure goes to the failure log on its way to the use case.
[[noreturn]] void recordAndRethrow(const DbError& e)
{
    faillog::record(QString(), QStringLiteral("DB: ") + QString::fromStdString(e.what()), faillog::Source::Database);
    throw;
}

} // namespace

// The server's word that it did not run a statement (DbError::notRun) is
// not the end of it: the statement is sent again after the connect rule's
// pause, on a connection that rule has made sure of (which goes to another
// node of a cluster when the balancer has taken the first one out), up to
// five times in all. A read whose connection was lost is sent once more. A
// change whose connection was lost is not: it may have been made, and the
// save reads back before it writes again (usecases/homework.cpp).
bool DbStatement::sendAgain(const DbError& e, int attempt, bool read)
{
    const bool again = e.notRun() ? attempt < kAttempts : read && e.connectionLost() && attempt < 2;
    if (!again)
        return false;
    faillog::record(QString(),
                    QStringLiteral("DB: ") + QString::fromStdString(e.what()) + QStringLiteral(" (sent again)"),
                    faillog::Source::Database);
    RetryDelay(2);
    m_db.ensureOpen();
    return true;
}

SqlQuery& DbStatement::select()
{
    for (int attempt = 1;; ++attempt) {
        try {
            m_query.open();
            return m_query;
        } catch (const DbError& e) {
            if (!sendAgain(e, attempt, true))
                recordAndRethrow(e);
        }
    }
}

quint64 DbStatement::execute()
{
    for (int attempt = 1;; ++attempt) {
        try {
            return m_query.execute();
        } catch (const DbError& e) {
            if (!sendAgain(e, attempt, false))
                recordAndRethrow(e);
        }
    }
}

void DbStatement::release()
{
    if (!m_released) {
        m_released = true;
        m_db.releaseQuery(m_query);
    }
}
