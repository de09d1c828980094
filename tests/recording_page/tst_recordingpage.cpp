// The recording page against the academy's PulseAudio: recording into the
// named file, the clock and the minutes it gives, the length check's limit,
// the refusals during a transfer, the volume mixer, and the list of
// recordings of the last five days that were never saved.

#include "app/coremessages.h"
#include "fakes.h"
#include "mainfixture.h"
#include "smalldisk.h"

#include "../recording/pulsestream.h"
#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "gui/recording/levelmeter.h"
#include "gui/recording/recordingpage.h"
#include "gui/widgets/picturebutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtEndian>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// A WAVE header of the recorder's format with the given size fields.
QByteArray waveHeader(quint32 riffSize, quint32 dataSize)
{
    // The replacements below swap equal lengths, so the array stays at 44 bytes and the offsets
    // hold. The two sizes are written as given, without being matched to each other, which lets a
    // test build the header of an interrupted recording.
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
    h.replace(0, 4, "RIFF");
    put32(4, riffSize);
    h.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 11025);
    put32(28, 44100);
    put16(32, 4);
    put16(34, 16);
    h.replace(36, 4, "data");
    put32(40, dataSize);
    return h;
}

// Creates or overwrites a file. QVERIFY2 returns from this helper only: a failed open marks the
// test as failed, but the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// One line of the list of unsaved recordings. The order goes by file name alone, which is enough
// because names in one folder are unique; equality compares all three texts, so a wrong date or
// length is noticed.
struct Row {
    QString caption, minutes, fileName;
    bool operator<(const Row& o) const { return fileName < o.fileName; }
    bool operator==(const Row& o) const
    {
        return caption == o.caption && minutes == o.minutes && fileName == o.fileName;
    }
};

} // namespace

namespace QTest {
// Lets QCOMPARE print the differing row when two lists do not match. The text is allocated by
// qstrdup because Qt Test frees the result with delete[].
template <>
char* toString(const Row& r)
{
    return qstrdup(qPrintable(r.caption + QLatin1Char('|') + r.minutes + QLatin1Char('|') + r.fileName));
}
} // namespace QTest

// Each test function, and each data row of one, gets a fresh page between init() and cleanup().
// The dialogs, the shell and the clock are fakes that the tests read or set, while recording and
// playing go through a real audio server; tests that rely on it check PULSE_SERVER first.
class RecordingPageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordingGivesMinutes_data();
    void recordingGivesMinutes();
    void lengthCheckLimit_data();
    void lengthCheckLimit();
    void refusedDuringTransfer();
    void recorderCannotStart();
    void recordingOnFullDisk_data();
    void recordingOnFullDisk();
    void volumeMixer();
    void recordListFiveDays();
    void recordListRepairsCrashedFirst();
    void uploadWithNothingSelected();
    void playSelected();
    void panelTexts();
    void panelTextFits();
    void levelMeterFollowsTheInput();
    void newControlsKeepThePlaces();
    void listening();

private:
    // Asked anew at each call, since the login context is set up again for each test.
    QString folder() const { return loginContext().recordingFolder; }
    QList<Row> listed() const;

    std::unique_ptr<mainfixture::TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<CoreThread> m_core;
    std::unique_ptr<MainFtpSession> m_ftp;
    std::unique_ptr<TransferQueue> m_transfer;
    std::unique_ptr<QWidget> m_pageWidget;
    std::unique_ptr<RecordingPage> m_page;
};

// The order matters: the page takes the core thread and the transfer queue by reference, and the
// queue is built on the client of the FTP session. The fixed time and the member key together give
// the name the tests expect, 1234_20161004153012.wav.
void RecordingPageTest::init()
{
    m_home = std::make_unique<mainfixture::TestHome>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_shell = std::make_unique<FakeShell>();
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2016, 10, 4), QTime(15, 30, 12)));
    DeploymentSettings d;
    // A made-up program name, so volumeMixer() can tell that the page takes it from the deployment
    // settings.
    d.volumeProgram = QStringLiteral("mixer-of-this-test");
    setDeployment(d);
    loginContext().memberKey = QStringLiteral("1234");

    m_core = std::make_unique<CoreThread>();
    coremessages::speakFor(*m_core);
    m_ftp = std::make_unique<MainFtpSession>();
    coremessages::speakFor(*m_ftp);
    m_transfer = std::make_unique<TransferQueue>(m_ftp->client, [] {});
    m_pageWidget = std::make_unique<QWidget>();
    // The size that newControlsKeepThePlaces() uses as the page's bounds.
    m_pageWidget->resize(1026, 770);
    m_page = std::make_unique<RecordingPage>(m_pageWidget.get(), *m_core, *m_transfer);
}

// Takes everything down in the reverse order of init(), so the page goes before the widget, queue
// and core thread it was built on, and the fakes outlast the objects made after them.
void RecordingPageTest::cleanup()
{
    m_page.reset();
    m_pageWidget.reset();
    m_transfer.reset();
    m_ftp.reset();
    m_core.reset();
    m_clock.reset();
    m_shell.reset();
    m_dialogs.reset();
    m_home.reset();
}

// Reads the rows back as the widget shows them. Sorting makes the comparison independent of the
// order in the list, so that order is not tested here.
QList<Row> RecordingPageTest::listed() const
{
    QList<Row> rows;
    for (int i = 0; i < m_page->unsavedList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_page->unsavedList->topLevelItem(i);
        rows << Row{item->text(0), item->text(1), item->text(2)};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The expected minutes are the full minutes on the clock plus one, not a rounding up: exactly 2:00
// gives 3, and 1:00:30.9 gives 60 + 1 = 61. The clock text drops the fraction of a second.
void RecordingPageTest::recordingGivesMinutes_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("minutes");
    QTest::newRow("59 s") << qint64(59'000) << "00:00:59"
                          << "1";
    QTest::newRow("61 s") << qint64(61'000) << "00:01:01"
                          << "2";
    QTest::newRow("2:00") << qint64(120'000) << "00:02:00"
                          << "3";
    QTest::newRow("1:00:30.9") << qint64(3'630'900) << "01:00:30"
                               << "61";
}

void RecordingPageTest::recordingGivesMinutes()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, clock);
    QFETCH(QString, minutes);
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "PULSE_SERVER is not set: run through tools/test.sh, or source the academy's env");

    // Starts at 5000 instead of 0, so the clock has to subtract its starting value: in the first
    // row it ends at 64 000, and 64 000 - 5000 is 59 s.
    qint64 now = 5'000;
    m_page->recordingClock->setElapsedSource([&now] { return now; });
    // Confirms that the folder is really missing, otherwise the check after the start would prove
    // nothing.
    QVERIFY(!QFileInfo::exists(folder()));

    m_page->startRecording();
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY(m_page->isRecording());
    const QString name = QStringLiteral("1234_20161004153012.wav");
    QCOMPARE(m_page->currentRecording, name);
    QVERIFY(QFileInfo(folder()).isDir()); // created by the first recording
    QVERIFY(m_page->recordButton->isHidden());
    QVERIFY(!m_page->stopButton->isHidden());
    QVERIFY(m_page->recordingClock->isActive());
    QCOMPARE(m_page->recordingClock->timeText(), QStringLiteral("00:00:00"));

    QTest::qWait(300); // the recording itself
    // Jumps the clock ahead without waiting. The file holds about 0.3 s of audio while the clock
    // may say an hour, so the minutes checked below can come only from the clock.
    now += elapsedMs;
    m_page->stopRecording();
    QVERIFY(!m_page->isRecording());
    QVERIFY(!m_page->recordButton->isHidden());
    QVERIFY(m_page->stopButton->isHidden());
    QVERIFY(!m_page->recordingClock->isActive());
    QCOMPARE(m_page->recordingClock->timeText(), clock);
    QVERIFY(m_page->lengthCheckPending());
    // Until the check has run the counter keeps the previous value.
    QCOMPARE(m_page->minutesCounter(), QStringLiteral("0"));

    // Waits for the page's own timer to fire, unlike lengthCheckLimit(), which calls the check by
    // hand. The counter then changes and the check ends, with no message.
    QSignalSpy ticks(m_page->lengthCheckTimer, &QTimer::timeout);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(m_page->minutesCounter(), minutes);
    QVERIFY(!m_page->lengthCheckPending());
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY(QFileInfo(folder() + "/" + name).size() > 100);
}

// The file counts as recorded from 101 bytes on; 100 bytes are treated like no file at all.
void RecordingPageTest::lengthCheckLimit_data()
{
    QTest::addColumn<int>("fileSize"); // -1: no file
    QTest::addColumn<bool>("found");
    QTest::newRow("no file") << -1 << false;
    QTest::newRow("100 bytes") << 100 << false;
    QTest::newRow("101 bytes") << 101 << true;
}

void RecordingPageTest::lengthCheckLimit()
{
    QFETCH(int, fileSize);
    QFETCH(bool, found);
    QDir().mkpath(folder());
    m_page->currentRecording = QStringLiteral("1234_20161004153012.wav");
    if (fileSize >= 0)
        writeFile(folder() + "/" + m_page->currentRecording, QByteArray(fileSize, 'x'));
    // A value other than the initial 0, so it shows whether a failed check leaves the counter
    // alone.
    m_page->setMinutesCounter(QStringLiteral("4"));

    m_page->stopRecording(); // nothing recording: only the check starts
    QVERIFY(m_page->lengthCheckPending());
    QCOMPARE(m_page->tickCount(), 0);

    const QString message = QStringLiteral(
        "녹음이 정상적으로 되지 않았습니다.프로그램을 종료한후 다시 실행시켜 보세요");
    // Six checks without a result stay silent and keep the check going; the seventh gives up with
    // the message. The event loop does not run in between, so the timer adds no checks of its own.
    // A file that is found ends it at the first check, with 0 full minutes + 1 = 1.
    for (int tick = 1; tick <= 6; ++tick) {
        m_page->checkRecordingLength();
        QCOMPARE(m_dialogs->texts(), QStringList());
        if (found) {
            QVERIFY(!m_page->lengthCheckPending());
            QCOMPARE(m_page->minutesCounter(), QStringLiteral("1")); // the clock stood at 00:00:00
            return;
        }
        QVERIFY(m_page->lengthCheckPending());
    }
    m_page->checkRecordingLength(); // the seventh
    QCOMPARE(m_dialogs->texts(), QStringList{message});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(!m_page->lengthCheckPending());
    QCOMPARE(m_page->minutesCounter(), QStringLiteral("4"));
}

void RecordingPageTest::refusedDuringTransfer()
{
    m_transfer->holdBusy();
    // An older name stands in for the previous recording. The refusal must come before the page
    // takes a new name or creates the folder, and both are checked below.
    m_page->currentRecording = QStringLiteral("1234_20161003101010.wav");

    m_page->startRecording();
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("현재 업로드 중일때는 녹음이 되지 않습니다.")});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(!m_page->isRecording());
    QCOMPARE(m_page->currentRecording, QStringLiteral("1234_20161003101010.wav"));
    QVERIFY(!m_page->recordButton->isHidden());
    QVERIFY(!m_page->recordingClock->isActive());
    QVERIFY(!QFileInfo::exists(folder()));

    // The list's upload button refuses as well, with a plain notice.
    m_dialogs->clear();
    QDir().mkpath(folder());
    writeFile(folder() + "/1234_20161004090000.wav", QByteArray(3000, 'a'));
    m_page->listUnsavedRecordings();
    // With a row selected, the refusal can only be due to the transfer, not to the empty selection
    // that uploadWithNothingSelected() covers.
    m_page->unsavedList->topLevelItem(0)->setSelected(true);
    m_page->uploadSelectedRecording();
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("업/다운로드 중에는 사용할수 없습니다.")});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    // Still empty: the page refuses before it notes the chosen file or adds a job.
    QCOMPARE(m_page->selectionFileName, QString());
    QCOMPARE(m_transfer->jobCount(), 0);
}

void RecordingPageTest::recorderCannotStart()
{
    // A plain file where the recording folder belongs: no recording file can
    // be made there.
    writeFile(folder(), QByteArray("not a folder"));
    m_page->currentRecording = QStringLiteral("1234_20161003101010.wav");

    m_page->startRecording();
    QCOMPARE(m_dialogs->messages.size(), 1);
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(!m_dialogs->messages.first().text.isEmpty());
    // The dialog shows the recorder's own reason word for word, and the page stays as it was: the
    // old name, the record button visible, the clock at rest.
    QCOMPARE(m_dialogs->messages.first().text, m_page->recorder.errorString());
    QVERIFY(!m_page->isRecording());
    QCOMPARE(m_page->currentRecording, QStringLiteral("1234_20161003101010.wav"));
    QVERIFY(!m_page->recordButton->isHidden());
    QVERIFY(m_page->stopButton->isHidden());
    QVERIFY(!m_page->recordingClock->isActive());
}

void RecordingPageTest::recordingOnFullDisk_data()
{
    QTest::addColumn<bool>("fullAtStart");
    QTest::newRow("fills while recording") << false;
    QTest::newRow("full before the start") << true;
}

void RecordingPageTest::recordingOnFullDisk()
{
    QFETCH(bool, fullAtStart);
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "PULSE_SERVER is not set: run through tools/test.sh, or source the academy's env");
    // 128 KiB hold about three seconds of audio.
    SmallDisk disk;
    // The mount point has to exist first, so here the folder is not left for the first recording
    // to create.
    QVERIFY(QDir().mkpath(folder()));
    if (!disk.mount(folder(), 128))
        QSKIP(qPrintable(disk.why()));
    if (fullAtStart)
        QVERIFY(disk.fill());
    // The old name and the minutes are set to see what a failure changes: a refused start keeps
    // the old name, while a recording that breaks off keeps its new one.
    m_page->currentRecording = QStringLiteral("1234_20161003101010.wav");
    m_page->setMinutesCounter(QStringLiteral("4"));
    const QString name = QStringLiteral("1234_20161004153012.wav");

    m_page->startRecording();
    if (fullAtStart) {
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("디스크 공간이 부족하여 녹음을 시작할 수 없습니다.")});
        QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
        QVERIFY(!m_page->isRecording());
        QCOMPARE(m_page->currentRecording, QStringLiteral("1234_20161003101010.wav"));
        QVERIFY(!m_page->recordButton->isHidden());
        QVERIFY(!m_page->recordingClock->isActive());
        // A start that fails must not leave a file that the list would later offer as a recording.
        QVERIFY(!QFileInfo::exists(folder() + "/" + name));
        return;
    }
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY(m_page->isRecording());
    QCOMPARE(m_page->currentRecording, name);

    QSignalSpy failed(&m_page->recorder, &Recorder::failed);
    // Runs the event loop until the recorder gives up. The disk is full after about three seconds,
    // so the 20 seconds are only leeway for a slow machine.
    QVERIFY(failed.wait(20000));
    const QString message = QStringLiteral("디스크 공간이 부족하여 녹음을 계속할 수 없습니다. "
                                           "그때까지 녹음된 내용은 파일에 남아 있습니다.");
    QCOMPARE(m_dialogs->texts(), QStringList{message});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    // Stopped as by the stop picture.
    QVERIFY(!m_page->isRecording());
    QVERIFY(!m_page->recordButton->isHidden());
    QVERIFY(m_page->stopButton->isHidden());
    QVERIFY(!m_page->recordingClock->isActive());
    QVERIFY(m_page->lengthCheckPending());

    // What was recorded is a complete file whose sizes are its length.
    QFile f(folder() + "/" + name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    // Bytes 8 to 39, from the WAVE tag to the data tag. The two sizes lie outside that range and
    // are compared with the file's real length below.
    QCOMPARE(bytes.mid(8, 32), waveHeader(0, 0).mid(8, 32));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
    QVERIFY2(bytes.size() > 64 * 1024, qPrintable(QString::number(bytes.size())));

    // The length check finds it, so it can be saved.
    QSignalSpy ticks(m_page->lengthCheckTimer, &QTimer::timeout);
    // The broken-off recording goes through the same check as a normal one. About three seconds
    // are 0 full minutes, so the counter becomes 1, and no second message follows the first.
    QVERIFY(ticks.wait(3000));
    QCOMPARE(m_page->minutesCounter(), QStringLiteral("1"));
    QVERIFY(!m_page->lengthCheckPending());
    QCOMPARE(m_dialogs->texts(), QStringList{message});
}

void RecordingPageTest::volumeMixer()
{
    // The page asks the shell for the program named in the deployment settings, without arguments;
    // the fake shell notes the request instead of starting anything.
    m_page->volumeButton->click();
    QCOMPARE(m_shell->opened.size(), 1);
    QCOMPARE(m_shell->opened.first().what, QStringLiteral("program"));
    QCOMPARE(m_shell->opened.first().target, QStringLiteral("mixer-of-this-test"));
    QCOMPARE(m_shell->opened.first().arguments, QStringList());

    // A mixer that cannot be started is not reported.
    m_shell->result = false;
    m_page->volumeButton->click();
    QCOMPARE(m_dialogs->texts(), QStringList());
}

void RecordingPageTest::recordListFiveDays()
{
    // Noon on 9 October. The limit goes by calendar days: 4 October 00:00:00 is still listed
    // although it is more than 5 x 24 hours ago, and 3 October 23:59:59 is not.
    m_clock->at = QDateTime(QDate(2016, 10, 9), QTime(12, 0));
    // No folder at all: nothing to offer.
    m_page->listUnsavedRecordings();
    QVERIFY(m_page->unsavedPanel->isHidden());

    QDir().mkpath(folder());
    // The dates come from the names, as the files are all created now. A date in the future is
    // listed too, while names without the member key and time are passed over. The content need
    // not be WAVE data.
    for (const char* name : {"1234_20161003235959.wav", "1234_20161004000000.wav", "1234_20161006101010.wav",
                             "1234_20161009115959.wav", "1234_20161012080000.wav", "other.wav", "notes_20161008.txt"})
        writeFile(folder() + "/" + name, QByteArray(2000, 'a'));
    // A ten-minute recording: 26 460 000 bytes, 25 839 KB.
    {
        QFile f(folder() + "/1234_20161005093000.wav");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize() sets the length without writing 26 MB. The expected minutes fit whole KB / 2580
        // + 1: 25 839 / 2580 gives 10, hence 11.
        QVERIFY(f.resize(26'460'000));
    }
    // 2 579 KB is still one minute, 2 580 KB two.
    {
        QFile f(folder() + "/1234_20161007070000.wav");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The largest size that is still 2579 whole KB: one byte more and the row would read two
        // minutes.
        QVERIFY(f.resize(2579 * 1024 + 1023));
        QFile g(folder() + "/1234_20161008070000.wav");
        QVERIFY(g.open(QIODevice::WriteOnly));
        QVERIFY(g.resize(2580 * 1024));
    }
    QDir().mkpath(folder() + "/1234_20161008090000.wav"); // a folder, not a recording

    m_page->listUnsavedRecordings();
    const QList<Row> expected = {
        {"2016-10-04", "1분", "1234_20161004000000.wav"}, {"2016-10-05", "11분", "1234_20161005093000.wav"},
        {"2016-10-06", "1분", "1234_20161006101010.wav"}, {"2016-10-07", "1분", "1234_20161007070000.wav"},
        {"2016-10-08", "2분", "1234_20161008070000.wav"}, {"2016-10-09", "1분", "1234_20161009115959.wav"},
        {"2016-10-12", "1분", "1234_20161012080000.wav"},
    };
    QCOMPARE(listed(), expected);
    QVERIFY(!m_page->unsavedPanel->isHidden());

    // Only a file older than five days left: the panel goes away.
    for (const Row& r : expected)
        QVERIFY(QFile::remove(folder() + "/" + r.fileName));
    m_page->listUnsavedRecordings();
    QCOMPARE(listed(), QList<Row>());
    QVERIFY(m_page->unsavedPanel->isHidden());
}

void RecordingPageTest::recordListRepairsCrashedFirst()
{
    // A recording whose program died before the first refresh: the header
    // still says 0 bytes behind it (whole frames, as the recorder writes).
    QDir().mkpath(folder());
    const QString path = folder() + "/1234_20161004101500.wav";
    // 36 is the RIFF size of a header with no audio behind it. The 4000 bytes after it are 1000
    // whole frames, so nothing has to be cut off.
    writeFile(path, waveHeader(36, 0) + QByteArray(4000, 'p'));

    // Listing also repairs: the data size becomes 4000 and the RIFF size 4000 + 36, while the
    // length of the file stays the same.
    m_page->listUnsavedRecordings();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 44 + 4000);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(4000));
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(4036));
    QCOMPARE(listed(), (QList<Row>{{"2016-10-04", "1분", "1234_20161004101500.wav"}}));
}

void RecordingPageTest::uploadWithNothingSelected()
{
    QDir().mkpath(folder());
    writeFile(folder() + "/1234_20161004090000.wav", QByteArray(3000, 'a'));
    m_page->listUnsavedRecordings();
    QCOMPARE(m_page->unsavedList->topLevelItemCount(), 1);

    // The list has a row but none is selected. The page must not pick one by itself: it gives a
    // notice and leaves the queue empty.
    m_page->uploadSelectedRecording();
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("업로드할 파일을 선택해주세요")});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    QCOMPARE(m_transfer->jobCount(), 0);
    QVERIFY(!m_transfer->isBusy());
    QCOMPARE(m_page->selectionFileName, QString());
}

void RecordingPageTest::playSelected()
{
    QDir().mkpath(folder());
    writeFile(folder() + "/1234_20161004090000.wav", QByteArray(3000, 'a'));
    writeFile(folder() + "/1234_20161004100000.wav", QByteArray(3000, 'b'));
    m_page->listUnsavedRecordings();
    m_pageWidget->show();
    // The click needs a real position, and visualItemRect() gives a usable one only once the
    // window is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_pageWidget.get()));

    m_page->playSelectedRecording(); // nothing selected: nothing opens
    QCOMPARE(m_shell->opened.size(), 0);

    // The second row, so that opening the first one whatever was clicked would be noticed.
    QTreeWidgetItem* item = m_page->unsavedList->topLevelItem(1);
    const QPoint at = m_page->unsavedList->visualItemRect(item).center();
    QTest::mouseClick(m_page->unsavedList->viewport(), Qt::LeftButton, {}, at);
    // A double click also contains single presses and releases. Exactly one opened document shows
    // that those do not open the file as well.
    QTest::mouseDClick(m_page->unsavedList->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(m_shell->opened.size(), 1);
    QCOMPARE(m_shell->opened.first().what, QStringLiteral("document"));
    QCOMPARE(m_shell->opened.first().target, folder() + "/" + item->text(2));
    QCOMPARE(m_dialogs->texts(), QStringList());
}

void RecordingPageTest::panelTexts()
{
    // The panel is null until ensureUnsavedPanel() or the first listing builds it, so code that
    // uses its widgets has to call one of them first.
    QVERIFY(!m_page->unsavedPanel); // built at the first listing
    m_page->ensureUnsavedPanel();
    QCOMPARE(m_page->unsavedNote->toPlainText().split('\n'),
             (QStringList{"최근 5일안에 저장되지 않은 녹음", "파일입니다.", "", "해당 녹음파일을 업로드할경우 ",
                          "녹음파일을 선택한 다음올리기 ", "버튼을 클릭하면 업로드하실수 ", "있습니다.", "",
                          "해당 녹음일을 더블클릭하면 녹음", "파일을 재생할수 있습니다."}));
    const QTreeWidgetItem* header = m_page->unsavedList->headerItem();
    QCOMPARE(header->text(0), QStringLiteral("녹음일"));
    QCOMPARE(header->text(1), QStringLiteral("녹음시간"));
    QCOMPARE(header->text(2), QStringLiteral("파일명"));
    QCOMPARE(m_page->unsavedList->header()->sectionSize(0), 100);
    QCOMPARE(m_page->unsavedList->header()->sectionSize(1), 80);
    // The file name column has no width, but its text is there: listed() and playSelected() both
    // read the name from column 2.
    QCOMPARE(m_page->unsavedList->header()->sectionSize(2), 0);
    QCOMPARE(m_page->uploadButton->text(), QStringLiteral("올리기"));
    QCOMPARE(m_page->clockBox->title(), QStringLiteral(" 녹음시간 "));
    QCOMPARE(m_page->minutesLabel->text(), QStringLiteral("0"));
    // Building the panel does not show it; only a listing that finds something does.
    QVERIFY(m_page->unsavedPanel->isHidden());
    QVERIFY(!m_page->lengthCheckPending());
}

void RecordingPageTest::panelTextFits()
{
    m_page->ensureUnsavedPanel();
    m_page->unsavedPanel->show();
    m_pageWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pageWidget.get()));
    QPlainTextEdit* note = m_page->unsavedNote;
    // The ten lines whole, one line each, with nothing to scroll to.
    QCOMPARE(note->toPlainText().split('\n').size(), 10);
    QCOMPARE(note->toPlainText().split('\n').last(), QStringLiteral("파일을 재생할수 있습니다."));
    // lineCount() counts lines as laid out, while the split above counts line breaks. Both being
    // 10 means that no line was wrapped at this font and width.
    QCOMPARE(note->document()->lineCount(), 10);
    QCOMPARE(note->verticalScrollBar()->maximum(), 0);
    QCOMPARE(note->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(note->geometry(), QRect(8, 8, 185, 137));
    QVERIFY(note->toolTip().startsWith(QStringLiteral("최근 5일안에 저장되지 않은 녹음\n파일입니다.")));
    // Logged because the fit depends on the font the system really supplies.
    qInfo("note font: %s %d px", qPrintable(QFontInfo(note->font()).family()), note->font().pixelSize());
}

void RecordingPageTest::levelMeterFollowsTheInput()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "PULSE_SERVER is not set");
    LevelMeter* meter = m_page->levelMeter;
    // Dark before the start, so the level seen later comes from this recording.
    QCOMPARE(meter->litSegments(), 0);
    m_page->startRecording();
    QVERIFY(m_page->isRecording());
    // The sine peaks at -6 dBFS: 18 of the 20 segments of 3 dB (one more
    // when the server's resampling overshoots).
    QTRY_VERIFY_WITH_TIMEOUT(meter->litSegments() >= 18 && meter->litSegments() <= 19, 3000);
    // -6 dBFS is about half of the 16-bit full scale, 32 768 x 0.501 = 16 400, so 16 000 leaves a
    // small margin.
    QVERIFY(meter->peak() >= 16000);
    // Silence (only this test's stream is muted) leaves it at rest.
    QVERIFY(muteOwnRecording(true));
    QTRY_COMPARE_WITH_TIMEOUT(meter->litSegments(), 0, 3000);
    // Unmuting brings the same level back, which shows that the meter follows the stream and had
    // not simply stopped.
    QVERIFY(muteOwnRecording(false));
    QTRY_VERIFY_WITH_TIMEOUT(meter->litSegments() >= 18 && meter->litSegments() <= 19, 3000);
    m_page->stopRecording();
    // The meter falls to rest within stopRecording() itself, without waiting for the event loop.
    QCOMPARE(meter->litSegments(), 0);
    QCOMPARE(meter->peak(), 0);
    QTest::qWait(300); // nothing more arrives after the stop
    QCOMPARE(meter->peak(), 0);
}

void RecordingPageTest::newControlsKeepThePlaces()
{
    // The page's controls (those of this page and of the save beside it),
    // with their places.
    m_page->ensureUnsavedPanel();
    const QList<QRect> places = {
        m_page->recordButton->geometry(),
        m_page->clockBox->geometry(),
        m_page->minutesLabel->geometry(),
        m_page->volumeButton->geometry(),
        m_page->unsavedPanel->geometry(),
        QRect(440, 656, 169, 57),  // save button
        QRect(84, 656, 344, 65),   // study figures
        QRect(360, 384, 233, 121), // the "stored" notice
        QRect(72, 688, 9, 33),     // study figures' toggle
        QRect(416, 56, 569, 33),   // navigation pictures
    };
    // These two are checked against fixed numbers. The other places are read from the live
    // widgets, so without this a control that moved would just move its own forbidden area.
    QCOMPARE(m_page->clockBox->geometry(), QRect(624, 520, 161, 57));
    QCOMPARE(m_page->unsavedPanel->geometry(), QRect(792, 280, 217, 273));
    // The casts give both entries one type, which the braced list in a range-for needs.
    for (QWidget* added : {static_cast<QWidget*>(m_page->levelMeter), static_cast<QWidget*>(m_page->listenButton)}) {
        const QRect r = added->geometry();
        QVERIFY(QRect(0, 0, 1026, 770).contains(r));
        for (const QRect& place : places)
            QVERIFY2(!r.intersects(place), qPrintable(added->objectName()));
    }
    QVERIFY(!m_page->levelMeter->geometry().intersects(m_page->listenButton->geometry()));
    // The meter lies right under the clock's frame, as wide as it.
    const QRect meter = m_page->levelMeter->geometry();
    // QRect::bottom() is the last row inside the frame, 520 + 57 - 1 = 576, so the meter may start
    // at row 582 at the latest.
    QCOMPARE(meter.left(), m_page->clockBox->geometry().left());
    QCOMPARE(meter.width(), m_page->clockBox->geometry().width());
    QVERIFY(meter.top() - m_page->clockBox->geometry().bottom() <= 6);
    QCOMPARE(m_page->listenButton->accessibleName(), QStringLiteral("들어보기"));
}

void RecordingPageTest::listening()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "PULSE_SERVER is not set");
    m_pageWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pageWidget.get()));
    QToolButton* listen = m_page->listenButton;
    QVERIFY(!listen->isEnabled()); // no recording yet

    m_page->startRecording();
    QVERIFY(!listen->isEnabled());
    // Long enough for the playback to be seen on the server, short enough to reach its end within
    // the timeouts below.
    QTest::qWait(1500);
    m_page->stopRecording();
    // Enabled as soon as the recording stops, without waiting for the length check.
    QVERIFY(listen->isEnabled());

    // It plays on the audio server and ends by itself with the file.
    QCOMPARE(ownStreams("sink-inputs"), QStringList());
    listen->click();
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY(m_page->isListening());
    QVERIFY(listen->isChecked());
    // The page reports listening at once, but the stream appears on the server a little later, so
    // this polls.
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams("sink-inputs").size(), 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isListening(), 6000);
    QVERIFY(!listen->isChecked());
    QVERIFY(listen->isEnabled());

    // A second click stops it.
    listen->click();
    QVERIFY(m_page->isListening());
    // The state changes within the click, before the playback could have ended by itself.
    listen->click();
    QVERIFY(!m_page->isListening());

    // A recording that starts ends the listening.
    listen->click();
    QVERIFY(m_page->isListening());
    // The button is disabled as well, since the recording now being written is not one to listen
    // to; it comes back with the stop.
    m_page->startRecording();
    QVERIFY(m_page->isRecording());
    QVERIFY(!m_page->isListening());
    QVERIFY(!listen->isEnabled());
    m_page->stopRecording();
    QVERIFY(listen->isEnabled());

    // A transfer disables it, and ends a listening under way.
    listen->click();
    QVERIFY(m_page->isListening());
    m_transfer->holdBusy();
    // The page notices the transfer, and later its end, only while the event loop runs, hence the
    // waiting here and after endQueue().
    QTRY_VERIFY_WITH_TIMEOUT(!listen->isEnabled(), 1000);
    QVERIFY(!m_page->isListening());
    m_transfer->endQueue();
    QTRY_VERIFY_WITH_TIMEOUT(listen->isEnabled(), 1000);

    // Leaving the page ends it.
    listen->click();
    QVERIFY(m_page->isListening());
    // Hiding the widget is what leaving the page amounts to. The button must pop up again, and the
    // stream must disappear from the server too.
    m_pageWidget->hide();
    QVERIFY(!m_page->isListening());
    QVERIFY(!listen->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(ownStreams("sink-inputs"), QStringList(), 2000);

    // Once the recording is stored there is nothing to listen to (the save
    // clears the current recording and tells the page, as here).
    m_pageWidget->show();
    QVERIFY(listen->isEnabled());
    m_page->currentRecording.clear();
    // Clearing the name does not reach the button by itself; whoever clears it has to call this
    // afterwards.
    m_page->updateListenButton();
    QVERIFY(!listen->isEnabled());
    QCOMPARE(m_dialogs->texts(), QStringList());
}

// Creates a QApplication, as the page's widgets need one, and so the test needs a display or a
// platform plugin that stands in for it.
QTEST_MAIN(RecordingPageTest)
#include "tst_recordingpage.moc"
