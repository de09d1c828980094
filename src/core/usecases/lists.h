#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;
class SqlQuery;

// The paged lists' one read: the homework list, the materials list and the
// message box's received and sent lists each send their page's statement
// (core/db/statements.h) and take named columns of every row.
namespace usecases {

struct ListPage {
    // Every row was read; false after a database error, with the rows read
    // before it (the list shows those and nothing more).
    bool complete = false;
    QList<QStringList> rows; // the columns asked for, in their order
};

// A page of each list (page from 1, pageRows rows), the columns named in
// the order asked for. The main window's lists are read on its query (sql),
// the message box's on its own (messageQuery).
ListPage readHomeworkPage(Database& db, const QString& memberKey, int page, int pageRows, const QStringList& columns);
ListPage readMaterialsPage(Database& db, const QString& academyCode, const QString& studentLevel,
                           const QString& searchText, int page, int pageRows, const QStringList& columns);
ListPage readReceivedMessages(Database& db, const QString& memberKey, const QString& academyCode, int page,
                              int pageRows, const QStringList& columns);
ListPage readSentMessages(Database& db, const QString& memberKey, const QString& academyCode, int page, int pageRows,
                          const QStringList& columns);

} // namespace usecases
