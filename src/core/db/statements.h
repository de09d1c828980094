#pragma once

#include "core/db/dayrecord.h"

#include <QString>
#include <QStringList>

class Database;

// The statements of the student's work, one function each: the windows send
// them, and whatever drives the same work without windows sends the very
// same text. User text is escaped here (addslash); keys and codes that come
// from the database are escaped as well, as the windows always did.
namespace statements {

// The login's lookup of the student with the level's picture name.
QString studentLookup(const QString& academyCode, const QString& id, const QString& password);
// Today's homework record of the student, whole (the figures after a login).
QString dayFigures(const QString& academyCode, const QString& memberKey, const QString& day);
// A page of the student's homework list, newest first.
QString homeworkPage(const QString& memberKey, int page, int pageRows);
// A page of the study materials of the student's level whose titles hold
// searchText (as itself: "%", "_" and "\" match only themselves).
QString materialsPage(const QString& academyCode, const QString& studentLevel, const QString& searchText, int page,
                      int pageRows);
// A page of the message box's lists: the messages the student received
// (still shown) and the ones he sent.
QString receivedMessagesPage(const QString& memberKey, const QString& academyCode, int page, int pageRows);
QString sentMessagesPage(const QString& memberKey, const QString& academyCode, int page, int pageRows);

} // namespace statements

// One row written through the row builders: an insert when key is empty,
// else the update of the row with that m_no.
struct RowChange {
    QString table;
    QStringList columns;
    QStringList values;
    QString key;
};

// What a save writes after its recording arrived (see DayRecordWrite).
RowChange dayRecordChange(const DayRecordWrite& write);

// SqlAdd or SqlModify of the change; true when the server took it.
bool writeRow(Database& db, const RowChange& change);
