/*
 * Builds the names of recordings, checks them, and turns a folder's files into rows for the
 * unsaved list. The name carries the start time, so the list takes the day from it and not from
 * the file system. The scan is looser than the name check: eight digits suffice, even if they form
 * no real date.
 */
#include "core/recording/recordinglist.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool isEightDigits(const QString& text)
{
    if (text.size() != 8)
        return false;
    for (const QChar c : text) {
        // ASCII digits alone, since the cutoff comparison goes by character code.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QString recordingFileName(const QString& memberKey, const QDateTime& start)
{
    return memberKey + QLatin1Char('_') + start.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".wav");
}

bool isRecordingFileName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]+_([0-9]{4})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})\\.wav")));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    auto part = [&m](int i) { return m.captured(i).toInt(); };
    // Date and time apart: a local time that a clock change skipped is still
    // a name the recorder may have given.
    return QDate::isValid(part(1), part(2), part(3)) && QTime::isValid(part(4), part(5), part(6));
}

qint64 recordingMinutesEstimate(qint64 bytes)
{
    // Each division drops its remainder: 10485760 bytes give 10240 KB, 238 seconds, 3 full
    // minutes, so 4; an empty file gives 1.
    return bytes / 1024 / 43 / 60 + 1;
}

QList<RecordListRow> scanRecordList(const QString& folder, const QDateTime& now)
{
    // Eight digits each, so comparing the texts compares the dates.
    const QString cutoff = now.date().addDays(-5).toString(QStringLiteral("yyyyMMdd"));

    QList<RecordListRow> rows;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.wav")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // Without a "_" lastIndexOf gives -1, so the + 1 starts at 0; a shorter rest fails the
        // length check below.
        const QString date = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1, 8);
        if (!isEightDigits(date) || date < cutoff)
            continue;
        rows.append({date.left(4) + QLatin1Char('-') + date.mid(4, 2) + QLatin1Char('-') + date.mid(6, 2),
                     QString::number(recordingMinutesEstimate(entry.size())) + QStringLiteral("분"), name});
    }
    return rows;
}
