/*
 * Finds a student's rows in app_list, either by running a query for one day or by returning the
 * statement text that searches the slots for a file name.
 */
#include "core/db/dayrecord.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"

DayRecord readDayRecord(Database& db, const QString& day, const QString& memberKey)
{
    DbStatement lookup(db, db.lookupQuery,
                       QStringLiteral("select m_no,m_item1,m_item12,m_item13 from app_list where m_appdate='") + day
                           + QStringLiteral("' and m_members='") + addslash(memberKey) + QLatin1Char('\''));
    SqlQuery& row = lookup.select();
    DayRecord record;
    // field() throws without a current row, so an empty result skips the reads and leaves key
    // empty.
    if (!row.eof()) {
        record.key = row.field(QStringLiteral("m_no"));
        record.item1 = row.field(QStringLiteral("m_item1"));
        record.item12 = row.field(QStringLiteral("m_item12"));
        record.item13 = row.field(QStringLiteral("m_item13"));
    }
    return record;
}

QString recordsNamingStatement(const QString& memberKey, const QString& fileName)
{
    const QString name = QLatin1Char('\'') + addslash(fileName) + QLatin1Char('\'');
    // The parentheses matter: "and" binds tighter than "or", so without them other students' rows
    // could match on m_item12 or m_item13.
    return QStringLiteral("select m_no,m_item1,m_item12,m_item13 from app_list where m_members='") + addslash(memberKey)
        + QStringLiteral("' and (m_item1=") + name + QStringLiteral(" or m_item12=") + name
        + QStringLiteral(" or m_item13=") + name + QStringLiteral(") order by m_no");
}
