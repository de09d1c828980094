/*
 * Checks which files of a folder scanRecordList() turns into rows, and the date, minutes and file
 * name in each row. The table-driven tests go through scanOne(), which puts a single file into a
 * fresh folder and scans it. The last two scan a folder of mixed entries and one that does not
 * exist. The current time is passed in as a fixed value, so the results do not depend on the day
 * the tests run.
 */
#include "core/recording/recordinglist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sets the size without writing any audio, so even the file of a day's length is quick to make.
// Such a file has no wave header to read a length from.
bool makeFile(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

const QDateTime oct9 = QDateTime(QDate(2016, 10, 9), QTime(15, 30, 12));

} // namespace

class TestRecordingList : public QObject {
    Q_OBJECT

private slots:
    void listsByName_data();
    void listsByName();
    void estimatesMinutes_data();
    void estimatesMinutes();
    void skipsWhatIsNotARecordingFile();
    void missingFolderGivesNoRows();

private:
    QList<RecordListRow> scanOne(const QString& name, qint64 size, const QDateTime& now);
    QTemporaryDir m_dir;
    int m_folders = 0;
};

// The counter gives each call a new folder, so files from earlier rows cannot show up in the
// result.
QList<RecordListRow> TestRecordingList::scanOne(const QString& name, qint64 size, const QDateTime& now)
{
    const QString folder = m_dir.filePath(QString::number(++m_folders));
    // QVERIFY returns without a value and so does not fit a function with a result; qFatal ends
    // the run instead.
    if (!QDir().mkpath(folder) || !makeFile(folder + QLatin1Char('/') + name, size))
        qFatal("cannot create the test file");
    return scanRecordList(folder, now);
}

void TestRecordingList::listsByName_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // empty: not listed

    // One second past midnight: five days earlier is 26 February 00:00:01, yet the file stamped
    // 00:00:00 is listed, so whole dates are compared, not times.
    const QDateTime mar2 = QDateTime(QDate(2016, 3, 2), QTime(0, 0, 1));
    QTest::newRow("five days before") << oct9 << "1234_20161004153012.wav"
                                      << "2016-10-04";
    QTest::newRow("four days before") << oct9 << "1234_20161005000000.wav"
                                      << "2016-10-05";
    QTest::newRow("today") << oct9 << "1234_20161009235959.wav"
                           << "2016-10-09";
    QTest::newRow("six days before") << oct9 << "1234_20161003235959.wav"
                                     << "";
    QTest::newRow("last year") << oct9 << "1234_20151009120000.wav"
                               << "";
    // The window has no upper end: dates after today are listed too.
    QTest::newRow("later date") << oct9 << "1234_20161110120000.wav"
                                << "2016-11-10";
    QTest::newRow("across February of a leap year") << mar2 << "7_20160226000000.wav"
                                                    << "2016-02-26";
    QTest::newRow("before that") << mar2 << "7_20160225235959.wav"
                                 << "";
    QTest::newRow("no underscore") << oct9 << "20161006.wav"
                                   << "2016-10-06";
    // The first date, 20161001, is eight days back and would not be listed; the row appears
    // because the last one is read.
    QTest::newRow("last underscore counts") << oct9 << "12_20161001_20161008.wav"
                                            << "2016-10-08";
    QTest::newRow("short date") << oct9 << "1234_2016100.wav"
                                << "";
    QTest::newRow("letters") << oct9 << "1234_2016l009.wav"
                             << "";
    QTest::newRow("nothing after underscore") << oct9 << "1234_.wav"
                                              << "";
    // Eight characters that a number conversion would accept, so the digits themselves have to be
    // checked.
    QTest::newRow("sign") << oct9 << "1234_+2016100.wav"
                          << "";
    // Read as year, month and day this is 12 September 1610, a valid date far before the window.
    QTest::newRow("eight digits of another layout") << oct9 << "1234_16100912.wav"
                                                    << "";
}

void TestRecordingList::listsByName()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QFETCH(QString, caption);

    const QList<RecordListRow> rows = scanOne(name, 1000, now);
    if (caption.isEmpty()) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    // Compares the whole row; 1000 bytes already count as one minute.
    QCOMPARE(rows[0], (RecordListRow{caption, QStringLiteral("1분"), name}));
}

void TestRecordingList::estimatesMinutes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("minutes");

    // The expected minutes are whole KB divided by 2580 (43 * 60), rounded down, plus one, so an
    // empty file shows 1 and 2580 KB shows 2.
    QTest::newRow("empty") << qint64(0) << "1분";
    QTest::newRow("2579 KB") << qint64(2579 * 1024 + 1023) << "1분";
    QTest::newRow("2580 KB") << qint64(2580 * 1024) << "2분";
    QTest::newRow("just under ten minutes") << qint64(43 * 60 * 10 * 1024 - 1) << "10분";
    QTest::newRow("exactly ten minutes at 43 KB/s") << qint64(43 * 60 * 10 * 1024) << "11분";
    // 600 s at 44100 bytes a second are 25839 whole KB; divided by 2580 that is 10, plus one.
    QTest::newRow("10-minute recording") << qint64(26460000) << "11분";
    // Widened before multiplying, since 3810240000 does not fit a 32-bit int. 3720937 KB / 2580
    // gives 1442, plus one.
    QTest::newRow("a day") << qint64(44100) * 86400 << "1443분";
}

void TestRecordingList::estimatesMinutes()
{
    QFETCH(qint64, size);
    QFETCH(QString, minutes);

    const QList<RecordListRow> rows = scanOne(QStringLiteral("1234_20161009101010.wav"), size, oct9);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].minutes, minutes);
}

void TestRecordingList::skipsWhatIsNotARecordingFile()
{
    QDir folder(m_dir.filePath(QStringLiteral("mixed")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(makeFile(folder.filePath(QStringLiteral("1234_20161008101010.wav")), 100));
    QVERIFY(makeFile(folder.filePath(QStringLiteral("1234_20161008101011.txt")), 100));
    QVERIFY(makeFile(folder.filePath(QStringLiteral("1234_20161008101012.wav.part")), 100));
    // A folder with a perfectly good recording name, which must not become a row.
    QVERIFY(folder.mkdir(QStringLiteral("1234_20161008101013.wav")));

    const QList<RecordListRow> rows = scanRecordList(folder.path(), oct9);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].fileName, QStringLiteral("1234_20161008101010.wav"));
}

void TestRecordingList::missingFolderGivesNoRows()
{
    // A missing folder gives an empty list, just like a folder without recordings.
    QVERIFY(scanRecordList(m_dir.filePath(QStringLiteral("nowhere")), oct9).isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordingList)
#include "tst_recordinglist.moc"
