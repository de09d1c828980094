#include "core/usecases/lists.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/faillog.h"

namespace {

usecases::ListPage readListPage(Database& db, SqlQuery Database::*holder, const QString& statement,
                                const QStringList& columns)
{
    faillog::setAction(QStringLiteral("list"));
    usecases::ListPage page;
    try {
        DbStatement listing(db, db.*holder, statement);
        for (SqlQuery& rows = listing.select(); !rows.eof(); rows.next()) {
            QStringList row;
            row.reserve(columns.size());
            for (const QString& column : columns)
                row << rows.field(column);
            page.rows << row;
        }
        page.complete = true;
    } catch (const DbError&) {
    }
    return page;
}

} // namespace

namespace usecases {

ListPage readHomeworkPage(Database& db, const QString& memberKey, int page, int pageRows, const QStringList& columns)
{
    return readListPage(db, &Database::query, statements::homeworkPage(memberKey, page, pageRows), columns);
}

ListPage readMaterialsPage(Database& db, const QString& academyCode, const QString& studentLevel,
                           const QString& searchText, int page, int pageRows, const QStringList& columns)
{
    return readListPage(db, &Database::query,
                        statements::materialsPage(academyCode, studentLevel, searchText, page, pageRows), columns);
}

ListPage readReceivedMessages(Database& db, const QString& memberKey, const QString& academyCode, int page,
                              int pageRows, const QStringList& columns)
{
    return readListPage(db, &Database::messageQuery,
                        statements::receivedMessagesPage(memberKey, academyCode, page, pageRows), columns);
}

ListPage readSentMessages(Database& db, const QString& memberKey, const QString& academyCode, int page, int pageRows,
                          const QStringList& columns)
{
    return readListPage(db, &Database::messageQuery,
                        statements::sentMessagesPage(memberKey, academyCode, page, pageRows), columns);
}

} // namespace usecases
