#pragma once

#include <QString>

class Database;

// The student's homework record of one day (a row of app_list): what an
// upload of a recording needs to write the record afterwards.
struct DayRecord {
    QString key;   // m_no; empty when the day has no record yet
    QString item1; // the three recording slots m_item1, m_item12, m_item13
    QString item12;
    QString item13;
};

// Reads the record of day ("yyyy-MM-dd") of the student memberKey, on lookupQuery
// between ensureOpen and releaseQuery. Runs on the user-interface thread. Throws
// DbError (lookupQuery then keeps the statement, as after any failed statement).
DayRecord readDayRecord(Database& db, const QString& day, const QString& memberKey);
