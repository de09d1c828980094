#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One row of the list of recordings that were made but never saved.
struct RecordListRow {
    QString caption;  // recording day, yyyy-mm-dd
    QString minutes;  // estimated length, e.g. "3분"
    QString fileName; // without folder

    bool operator==(const RecordListRow& other) const
    {
        return caption == other.caption && minutes == other.minutes && fileName == other.fileName;
    }
};

// The name of a recording that starts at start: member key + "_" + the
// start as yyyymmddhhmmss + ".wav", for example 1234_20161004153012.wav.
QString recordingFileName(const QString& memberKey, const QDateTime& start);

// True for a name the recorder gives: digits (the member key), "_", a real
// date and time as fourteen digits, ".wav" in lower case.
bool isRecordingFileName(const QString& name);

// Whole minutes of a recording of the given size, counting 43 KB a second
// and starting at 1: ((bytes div 1024) div 43) div 60 + 1.
qint64 recordingMinutesEstimate(qint64 bytes);

// The recordings of folder dated five days before now or later, in the order
// the file system lists them. The date is the eight characters after the
// last "_" of the name (the first eight when there is none); names without
// eight digits there are not the recorder's and are left out.
QList<RecordListRow> scanRecordList(const QString& folder, const QDateTime& now);
