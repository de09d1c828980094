#pragma once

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

// One row written through the row builders: an insert when key is empty,
// else the update of the row with that m_no.
struct RowChange {
    QString table;
    QStringList columns;
    QStringList values;
    QString key;
};

// What a save writes after its recording arrived: today's record of the
// student made new (key empty), or the record key updated. The recording
// (fileName, empty for none) takes the first free slot of the record (a
// stored name of fewer than 3 characters is free); the third slot takes
// every recording after the second.
struct DayRecordWrite {
    QString key;   // today's record, empty when the day has none
    QString item1; // its first two slots as read before the upload
    QString item12;
    QString fileName;
    QString minutes;
    QString academyCode;
    QString memberKey;
    QString day; // "yyyy-MM-dd"
    DayFigures figures;
};
RowChange dayRecordChange(const DayRecordWrite& write);

// SqlAdd or SqlModify of the change; true when the server took it.
bool writeRow(Database& db, const RowChange& change);
