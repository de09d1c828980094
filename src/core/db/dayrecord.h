#pragma once

#include <QString>

class Database;

// The study figures a save writes into the day's record, as typed.
struct DayFigures {
    QString speaking1; // the three speaking counts
    QString speaking2;
    QString speaking3;
    QString vocabulary;
    QString listeningMinutes;

    // The sum of the three speaking counts; a blank or non-numeric one counts 0.
    int speakingTotal() const;
};

// What a save writes after its recording arrived: today's record of the
// student made new (key empty), or the record key updated. The recording
// (fileName, empty for none) keeps the slot that already names it (a save
// whose reply was lost wrote it there); else it takes the first free slot of
// the record (a stored name of fewer than 3 characters is free), and the
// third slot takes every recording after the second.
struct DayRecordWrite {
    QString key; // today's record, empty when the day has none
    // Its three slots as read before the upload.
    QString item1;
    QString item12;
    QString item13;
    QString fileName;
    QString minutes;
    QString academyCode;
    QString memberKey;
    QString day; // "yyyy-MM-dd"
    DayFigures figures;
};

// The student's homework record of one day (a row of app_list): what an
// upload of a recording needs to write the record afterwards.
struct DayRecord {
    QString key;   // m_no; empty when the day has no record yet
    QString item1; // the three recording slots m_item1, m_item12, m_item13
    QString item12;
    QString item13;
};

// Reads the record of day ("yyyy-MM-dd") of the student memberKey, on
// lookupQuery between ensureOpen and releaseQuery. Throws DbError
// (lookupQuery then keeps the statement, as after any failed statement).
DayRecord readDayRecord(Database& db, const QString& day, const QString& memberKey);

// The statement that finds the records of the student memberKey whose slots
// name fileName (of any day: an unsaved recording of an earlier day goes
// into a record of the day of its upload).
QString recordsNamingStatement(const QString& memberKey, const QString& fileName);
