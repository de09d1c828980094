#include "core/db/database.h"

#include "core/logincontext.h"
#include "core/ports.h"
#include "core/timedelay.h"


Database::Database(QObject* parent) : QObject(parent)
{
}

bool Database::DbOpenConnect()
{
    try {
        if (SQLConnection1.isOpen()) {
            TestSql.close();
            TestSql.clear();
            TestSql.add(QStringLiteral("select m_no from _test"));
            TestSql.open();
            TestSql.close();
        } else {
            SQLConnection1.open();
        }
        return true;
    } catch (const DbError& e) {
        m_lastError = QString::fromStdString(e.what());
        TestSql.close();
        SQLConnection1.close();
        return false;
    }
}

void Database::DbOpen()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (DbOpenConnect())
            return;
        TimeDelay(2);
    }
    emit gaveUp();
    dialogs().error(QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요."));
}

void Database::DbClose(SqlQuery& query)
{
    query.clear();
    query.close();
    if (sql.lineCount() == 0 && sql2.lineCount() == 0)
        SQLConnection1.close();
}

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
            s += column + QStringLiteral("='") + v + QLatin1Char('\'') + (last ? QStringLiteral(" ") : QStringLiteral(","));
    }
    s += QStringLiteral(" where m_no='") + QString::number(key) + QLatin1Char('\'');
    return s;
}

bool Database::runGuarded(SqlQuery& query, const QString& statement)
{
    DbOpen();
    try {
        query.close();
        query.clear();
        query.add(statement);
        query.execute();
        DbClose(query);
        return true;
    } catch (const DbError& e) {
        // The query keeps its text until its next use, as after any failed statement.
        m_lastError = QString::fromStdString(e.what());
        return false;
    }
}

bool Database::SqlAdd(const QString& table, const QStringList& columns, const QStringList& values)
{
    return runGuarded(sql, insertStatement(table, columns, values));
}

bool Database::SqlModify(const QString& table, const QStringList& columns, const QStringList& values, int key)
{
    return runGuarded(sql, updateStatement(table, columns, values, key));
}

std::optional<QList<Database::Choice>> Database::Config_Combo(const QString& table, const QString& displayColumn)
{
    DbOpen();
    try {
        sql2.close();
        sql2.clear();
        if (table == QLatin1String("coach"))
            sql2.add(QStringLiteral("select * from ") + table + QStringLiteral(" where m_academy='")
                     + loginContext().academyCode + QStringLiteral("' and m_type >= 5 order by m_no asc"));
        else
            sql2.add(QStringLiteral("select * from ") + table + QStringLiteral(" order by m_no asc"));
        sql2.open();
        QList<Choice> choices;
        while (!sql2.eof()) {
            choices.append({sql2.field(QStringLiteral("m_no")), sql2.field(displayColumn)});
            sql2.next();
        }
        DbClose(sql2);
        return choices;
    } catch (const DbError& e) {
        m_lastError = QString::fromStdString(e.what());
        return std::nullopt;
    }
}
