// The save button and the day's homework record, end to end through the main
// window: the checks of the save, the upload job it queues, the record that
// the completion handler has written once the file is on the server, the
// slot rule, the recordings uploaded from the unsaved list, the failures that
// must keep the local recording, and what a login loads.

#include "academy.h"
#include "fakes.h"
#include "ftptestserver.h"
#include "mainfixture.h"

#include "app/mainwindow.h"
#include "core/db/database.h"
#include "core/logincontext.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferjob.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"
#include "gui/homework/homeworksave.h"
#include "gui/login/loginwindow.h"
#include "gui/recording/recordingpage.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QtEndian>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Id of the student whose saves are tested. init logs this student in, seedRecord files rows under
// the id, and the recordings' names begin with it; the seeding code puts it into the SQL without
// quotes, so it must stay a plain number.
const char* const kMember = "77";

// Columns of app_list as the checks read them.
enum Col {
    // These values index a row returned by records(), so their order must be that of kColumns.
    // Each slot's minutes come directly after its file name, which slotRule relies on when it
    // steps from a slot to its time by adding 1.
    No,
    AppDate,
    Item1,
    Item1Time,
    Item12,
    Item12Time,
    Item13,
    Item13Time,
    Item2,
    Item21,
    Item22,
    Item23,
    Item3,
    Item4,
    Academy,
    Members,
    Date
};
// The select list behind records(). A column added or moved here needs the same change in Col, or
// the checks read the wrong value without any error.
const QByteArray kColumns = "m_no,m_appdate,m_item1,m_item1_time,m_item12,m_item12_time,m_item13,m_item13_time,"
                            "m_item2,m_item21,m_item22,m_item23,m_item3,m_item4,m_academy,m_members,m_date";

// Turns a text into an SQL literal, keeping null and empty apart: a null QString becomes NULL, an
// empty one becomes ''. The slot tests need both, since a slot can be free in either way.
QByteArray literal(const QString& text)
{
    if (text.isNull())
        return "NULL";
    // Backslashes are doubled before the quotes are escaped. In the other order the backslash just
    // put before a quote would be doubled too, and the quote would end the literal early.
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + out + '\'';
}

// A file that cannot be opened reads as empty, so comparing the result with a recording's bytes
// also fails when the file is missing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A job's values in the order of its row: kind, local path, remote path,
// size in KB, display name, record key and the three slots.
QStringList jobValues(const std::optional<TransferJob>& job)
{
    // A missing job gives a list of one text instead of nine, so a comparison fails and shows the
    // reason instead of reading an empty optional.
    if (!job)
        return {QStringLiteral("<no job>")};
    return {jobkind::text(job->kind), job->localPath, job->remotePath, job->sizeKb, job->displayName,
            job->recordKey,           job->slot1,     job->slot2,      job->slot3};
}

// Expected when the file did not reach the server as it was sent. HomeworkSave::notStoredMessage()
// is the other failure: the file arrived but its record was refused. The tests check that the two
// are not mixed up.
const QString kUploadFailed = QStringLiteral("정상적으로 업로드되지 않았습니다.다시 저장버튼을 클릭해주세요.");

} // namespace

// Runs the real main window against a database and an FTP server of the test's own, with dialogs,
// shell and clock replaced by fakes. Qt Test calls init and cleanup around every data row, so each
// row starts with an empty app_list, an empty server and a new window. The usual course is to put
// a recording into the folder, press save or the list's upload, wait with waitForOutcome, then
// compare the dialogs, the rows, the files on both sides and the page's state.
class HomeworkSaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeDay();
    void slotRule_data();
    void slotRule();
    void jobSize_data();
    void jobSize();
    void saveChecksInOrder_data();
    void saveChecksInOrder();
    void saveWithDatabaseDown();
    void failedUpload_data();
    void failedUpload();
    void failedRecordWrite_data();
    void failedRecordWrite();
    void unsavedUpload_data();
    void unsavedUpload();
    void silenceQuestion_data();
    void silenceQuestion();
    void pageOneControls();
    void loginInit_data();
    void loginInit();

private:
    // These shortcuts dereference m_form and its pages, so they may be used only between the
    // window's creation in init and its reset in cleanup.
    RecordingPage& rec() { return *m_form->recordingPage; }
    HomeworkSave& save() { return *m_form->homeworkSave; }
    // The file names the unsaved-recordings list offers now.
    QStringList unsavedNames()
    {
        QStringList names;
        // Asked for before unsavedList is touched, so that the names can be read in a test that
        // has not opened the list itself.
        rec().ensureUnsavedPanel();
        for (int i = 0; i < rec().unsavedList->topLevelItemCount(); ++i)
            names << rec().unsavedList->topLevelItem(i)->text(2);
        return names;
    }
    QString folder() const { return loginContext().recordingFolder; }
    // The place on disk where the FTP server keeps the file that a job addresses as
    // /www/academy_1/appstu/ plus the name.
    QString serverFile(const QString& name) const { return m_ftp->path("www/academy_1/appstu/" + name); }
    // A recording of the given size in the recording folder; its bytes.
    QByteArray putRecording(const QString& name, int size = 6000);
    // A recording of the recorder's format holding only a faint hiss, below
    // the silence level.
    QByteArray putSilence(const QString& name);
    // Makes name the current recording with its minutes and presses save;
    // true once an upload was queued and its follow-up is over.
    bool saveCurrent(const QString& name, const QString& minutes);
    // Waits until the core and the main window's queue are both idle again:
    // the lookup, the upload and the record's follow-up are over.
    bool waitForOutcome();
    // A value the core's database holds, read on the core's thread.
    template <typename Read>
    auto onCore(Read read) -> decltype(read(std::declval<Database&>()));
    QList<QStringList> records();
    int seedRecord(const QString& day, const QString& item1, const QString& item12 = QString(),
                   const QString& item13 = QString());
    bool refuseWrites(const char* event, bool on);
    void pointFtpAt(quint16 port);

    // Declared in the order init creates them, with the window after everything it uses, so that
    // even the implicit destruction, which runs backwards, takes the window down before the fakes
    // and the servers.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<mainfixture::TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<MainWindow> m_form;
    // The job of the last queue started (as it started), and what was run
    // at that moment (a count typed while the upload runs, say).
    std::optional<TransferJob> m_queued;
    // Starts as true so that wholeDay's check for a disabled button fails if no queue ever
    // started, instead of passing by default.
    bool m_saveEnabledWhenQueued = true;
    // Called from the busyChanged handler after m_queued has been taken. A test whose function
    // refers to local variables must clear it before they go out of scope.
    std::function<void()> m_onQueued;
};

// Runs once, before the first init, so the variable is already in the environment when the first
// MainWindow is made.
void HomeworkSaveTest::initTestCase()
{
    // The connect rules' two-second pauses, shortened.
    qputenv("MW_SECOND_MS", "20");
}

// The order matters: the deployment needs the database's name, the window comes after the fakes,
// and the FTP port can be set only once the window owns a client. A failed check returns at once
// and leaves the later members null, which cleanup allows for.
void HomeworkSaveTest::init()
{
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_ftp = std::make_unique<FtpTestServer>();
    QVERIFY2(m_ftp->start(), qPrintable(m_ftp->error()));
    // The folder the jobs upload into. It is made on the server's disk beforehand, because the
    // uploads are expected to find it there.
    QVERIFY(QDir().mkpath(m_ftp->path("www/academy_1/appstu")));

    m_home = std::make_unique<mainfixture::TestHome>();
    mainfixture::academyDeployment(m_db->name(), m_db->name());
    m_dialogs = std::make_unique<FakeDialogs>();
    m_shell = std::make_unique<FakeShell>();
    // The clock stands at 2016-10-04 10:00, so that date is "today" for the records. The
    // recordings' names and the seeded rows are chosen to match it.
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2016, 10, 4), QTime(10, 0)));
    m_form = std::make_unique<MainWindow>();
    mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1);
    pointFtpAt(m_ftp->port());
    // The same test object serves every row, so what the last row left in these members has to be
    // cleared here.
    m_queued.reset();
    m_onQueued = nullptr;
    // The window is the context object, so the connection ends with it and the handler cannot run
    // for a window that is gone.
    connect(&m_form->transfer(), &TransferQueue::busyChanged, m_form.get(), [this](bool busy) {
        // The signal also comes when the queue ends. Ignoring that one keeps m_queued as the job
        // was at its start, even after the follow-up has cleared the queue.
        if (!busy)
            return;
        m_queued = m_form->transfer().job(0);
        m_saveEnabledWhenQueued = save().saveButton->isEnabled();
        if (m_onQueued)
            m_onQueued();
    });
    mainfixture::setStudent(QString::fromLatin1(kMember));
    // putRecording and putSilence write straight into this folder and do not create it.
    QDir().mkpath(folder());
}

// Brings the window to rest before anything it uses is taken away: recording and the length check
// are stopped first, then whatever the core or the queue still has in hand is waited for.
void HomeworkSaveTest::cleanup()
{
    // The window is missing when init stopped at a failed check before making it; there is then
    // nothing to stop or wait for.
    if (m_form) {
        rec().recorder.stop();
        rec().lengthCheckTimer->stop();
        waitForOutcome();
    }
    // The reverse of the order in init: the window goes first, while its clock, dialogs and
    // servers still exist, and the database goes last.
    m_form.reset();
    m_clock.reset();
    m_shell.reset();
    m_dialogs.reset();
    m_home.reset();
    m_ftp.reset();
    m_db.reset();
}

// Changes the client of the window's own FTP session. It must be called again whenever the server
// is restarted, since the new server may listen on another port.
void HomeworkSaveTest::pointFtpAt(quint16 port)
{
    FtpClient& client = m_form->ftp().client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setUser(QString::fromLatin1(FtpTestServer::User));
    client.setPassword(QString::fromLatin1(FtpTestServer::Password));
}

// Random content makes every recording different, so equal bytes on the server show that this very
// file arrived whole. It has no valid recording header either, and the tests that use it expect no
// question about silence. A failed write is only warned of; the later comparisons then fail.
QByteArray HomeworkSaveTest::putRecording(const QString& name, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    QFile f(folder() + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != size)
        qWarning("cannot write %s", qPrintable(f.fileName()));
    return bytes;
}

QByteArray HomeworkSaveTest::putSilence(const QString& name)
{
    QByteArray bytes = QByteArray::fromHex("52494646000000005741564566"
                                           "6d74201000000001000200112b000044ac0000040010006461746100000000");
    // Writes 20000 samples of two bytes each, switching between -40 and 40, so the file has a
    // signal but a very weak one.
    for (int i = 0; i < 20000; ++i) {
        const qint16 sample = qint16(i % 2 ? 40 : -40);
        bytes.append(reinterpret_cast<const char*>(&sample), 2);
    }
    // The two sizes can be filled in only now that the samples are appended. With 40000 bytes of
    // samples after the 44 bytes of header, the file has 40044 bytes, so offset 4 gets 40036 and
    // offset 40 gets 40000, little-endian on any machine.
    qToLittleEndian(quint32(bytes.size() - 8), bytes.data() + 4);
    qToLittleEndian(quint32(bytes.size() - 44), bytes.data() + 40);
    QFile f(folder() + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(f.fileName()));
    return bytes;
}

// Runs the event loop until nothing is under way, for at most 30 seconds. When nothing was started
// it returns true at once, so a true result does not show that a save took place.
bool HomeworkSaveTest::waitForOutcome()
{
    // Both must be idle in the same check. A save passes from the core (the lookup) to the queue
    // (the upload) and back to the core (the record), so either one alone is idle while the other
    // still works. The next one must be busy before the last one is done, or this would end too
    // early.
    const bool over = QTest::qWaitFor([this] { return !m_form->core().isBusy() && !m_form->transfer().isBusy(); },
                                      30000);
    if (!over)
        qWarning("the save is not over after 30 s");
    return over;
}

// Makes the core's asynchronous run look like a plain call: the read is handed over with a
// callback, and the event loop turns here until the callback has stored the result. The result
// type must be default-constructible and copyable.
template <typename Read>
auto HomeworkSaveTest::onCore(Read read) -> decltype(read(std::declval<Database&>()))
{
    using Value = decltype(read(std::declval<Database&>()));
    // Value-initialised, so if no answer comes in time the caller gets a defined value, such as 0
    // for an int, along with the warning.
    Value value{};
    bool done = false;
    m_form->core().run(m_form.get(), read, [&](const Value& v) {
        value = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        qWarning("the core did not answer");
    return value;
}

// A true result says that a job was queued and everything after it is over, not that the save
// succeeded: a missing local file also gives true, and its upload then fails. Callers check the
// records and dialogs themselves.
bool HomeworkSaveTest::saveCurrent(const QString& name, const QString& minutes)
{
    rec().currentRecording = name;
    rec().setMinutesCounter(minutes);
    // Cleared so that the job of an earlier save in the same test cannot pass for this one's.
    m_queued.reset();
    save().saveButton->click();
    if (!waitForOutcome())
        return false;
    // A save turned down by one of the checks ends here. The dialogs' texts go into the warning
    // because they tell which check it was.
    if (!m_queued) {
        qWarning("no upload was queued: %s", qPrintable(m_dialogs->texts().join(" / ")));
        return false;
    }
    return true;
}

// Reads through the test's own database object and not through the window's core, so the result
// does not depend on the code under test. Ordering by key puts the oldest record at index 0.
QList<QStringList> HomeworkSaveTest::records()
{
    return m_db->rows("select " + kColumns + " from app_list order by m_no");
}

// Inserts a finished record for the test student and returns its key, or 0 on failure, so the call
// can stand directly in a QVERIFY.
int HomeworkSaveTest::seedRecord(const QString& day, const QString& item1, const QString& item12, const QString& item13)
{
    // Every slot gets the time '1', even one whose file is NULL. slotRule counts on this: any time
    // other than "1" afterwards was written by the save.
    const bool ok = m_db->exec("insert into app_list (m_academy,m_members,m_appdate,m_item1,m_item1_time,m_item12,"
                               "m_item12_time,m_item13,m_item13_time,m_item21,m_item22,m_item23,m_item3,m_item4) "
                               "values ('1',"
                               + QByteArray(kMember) + "," + literal(day) + "," + literal(item1) + ",'1',"
                               + literal(item12) + ",'1'," + literal(item13) + ",'1','1','2','3','v','m')");
    if (!ok)
        return 0;
    return m_db->rows("select max(m_no) from app_list").value(0).value(0).toInt();
}

// The trigger is named after its event, so switching it off needs the same event as switching it
// on, and switching it on twice fails. It refuses one kind of statement on app_list only; reading
// stays possible, so the save gets past its lookup and the upload before it fails.
bool HomeworkSaveTest::refuseWrites(const char* event, bool on)
{
    // The server itself refuses the statement, for every connection at once.
    const QByteArray trigger = QByteArray("refuse_") + event;
    if (!on)
        return m_db->exec("DROP TRIGGER " + trigger);
    return m_db->exec("CREATE TRIGGER " + trigger + " BEFORE " + event
                      + " ON app_list FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'");
}

// Follows one day through four saves: an insert into slot 1, updates of slots 2 and 3, and a
// fourth save that replaces slot 3. The steps build on each other, so the counts and the file
// names carry over from one to the next.
void HomeworkSaveTest::wholeDay()
{
    // The second count stays blank on purpose: the total must then be 3 + 0 + 4 = 7, while the
    // blank count itself is stored as an empty text.
    save().speakingCount1->setText("3");
    save().speakingCount3->setText("4");

    // First save of the day: no record yet, so the job carries no key or slots.
    const QString a = QStringLiteral("77_20161004090000.wav");
    // 5000 bytes divided by 1024, with the rest dropped, gives the "4" expected as the job's size.
    const QByteArray aBytes = putRecording(a, 5000);
    rec().currentRecording = a;
    rec().setMinutesCounter("2");
    // Pressed here directly instead of through saveCurrent, because the button has to be checked
    // between the click and the outcome.
    save().saveButton->click();
    QVERIFY(!save().saveButton->isEnabled()); // while the core reads today's record
    QVERIFY(waitForOutcome());
    TransferQueue& t = m_form->transfer();
    QCOMPARE(jobValues(m_queued),
             QStringList({"dataup", folder() + "/" + a, "/www/academy_1/appstu/" + a, "4", a, "", "", "", ""}));
    // The button was disabled not only during the lookup but also when the upload began, so a
    // second click cannot start another save in between.
    QVERIFY(!m_saveEnabledWhenQueued);

    QCOMPARE(m_dialogs->texts(), QStringList());
    QList<QStringList> r = records();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][AppDate], QStringLiteral("2016-10-04"));
    QCOMPARE(r[0][Academy], QStringLiteral("1"));
    QCOMPARE(r[0][Members], QStringLiteral("77"));
    QCOMPARE(r[0][Item1], a);
    QCOMPARE(r[0][Item1Time], QStringLiteral("2"));
    QVERIFY(r[0][Item12].isNull());
    QCOMPARE(r[0][Item2], QStringLiteral("7")); // the blank count counts as 0
    QCOMPARE(r[0][Item21], QStringLiteral("3"));
    QCOMPARE(r[0][Item22], QStringLiteral(""));
    // QCOMPARE treats a null text and an empty one as equal, so a separate check is needed to tell
    // '' from NULL in the row.
    QVERIFY(!r[0][Item22].isNull());
    // An insert stores empty texts for the hidden figures...
    QCOMPARE(r[0][Item3], QStringLiteral(""));
    QVERIFY(!r[0][Item3].isNull());
    QVERIFY(!r[0][Item4].isNull());
    QVERIFY(!r[0][Date].isEmpty());
    QCOMPARE(fileBytes(serverFile(a)), aBytes);
    // On the upload's connection after its STOR: the size check, then QUIT
    // alone (no transfer runs by then, so there is nothing to abort).
    const QStringList sent = m_ftp->recorded();
    // The last STOR is taken so that whatever was sent before it, on this or an earlier
    // connection, does not matter; the list after it must then match exactly.
    const qsizetype stor = sent.lastIndexOf("STOR /www/academy_1/appstu/" + a);
    QVERIFY2(stor >= 0, qPrintable(sent.join(", ")));
    QCOMPARE(sent.mid(stor + 1), QStringList({"SIZE /www/academy_1/appstu/" + a, "QUIT"}));
    // The local copy goes away only after success; the failure tests below check that it stays
    // when the upload or the record fails.
    QVERIFY(!QFileInfo::exists(folder() + "/" + a));
    // The page is back in its starting state. With no current recording and the minutes at "0",
    // another press would be refused by the checks until something new is recorded.
    QCOMPARE(rec().currentRecording, QString());
    QCOMPARE(rec().minutesCounter(), QStringLiteral("0"));
    // isHidden looks at the widget's own flag, so the check works even if the main window around
    // it is not shown.
    QVERIFY(!save().storedNotice->isHidden());
    QCOMPARE(save().storedNoticeText->text(), QStringLiteral("등록및 수정되었습니다."));
    QVERIFY(save().saveButton->isEnabled());
    QVERIFY(!t.isBusy());
    save().closeNoticeButton->click();
    QVERIFY(save().storedNotice->isHidden());

    // Second save: the job carries today's record; slot 2 takes it. A count
    // typed while the upload runs is the one stored.
    const QString b = QStringLiteral("77_20161004093000.wav");
    const QByteArray bBytes = putRecording(b, 9000);
    save().speakingCount2->setText("5");
    // Runs as the queue starts, after the click. The counts were 3, 5 and 4 at the click and are
    // 6, 5 and 4 by now; the expected total of 15 proves that they are read when the record is
    // written.
    m_onQueued = [this] { save().speakingCount1->setText("6"); };
    QVERIFY(saveCurrent(b, "1"));
    m_onQueued = nullptr;
    // The lookup before the upload found the record of the first save, so the job carries its key
    // and slot texts and the follow-up updates that row instead of inserting another.
    QCOMPARE(m_queued->recordKey, r[0][No]);
    QCOMPARE(m_queued->slot1, a);
    QCOMPARE(m_queued->slot2, QString());
    r = records();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][Item1], a);
    QCOMPARE(r[0][Item1Time], QStringLiteral("2"));
    QCOMPARE(r[0][Item12], b);
    QCOMPARE(r[0][Item12Time], QStringLiteral("1"));
    QVERIFY(r[0][Item13].isNull());
    QCOMPARE(r[0][Item2], QStringLiteral("15"));
    QCOMPARE(r[0][Item21], QStringLiteral("6"));
    // ...while an update stores NULL for them.
    QVERIFY(r[0][Item3].isNull());
    QVERIFY(r[0][Item4].isNull());
    QCOMPARE(r[0][Academy], QStringLiteral("1"));
    QCOMPARE(r[0][AppDate], QStringLiteral("2016-10-04"));
    QCOMPARE(fileBytes(serverFile(b)), bBytes);
    QVERIFY(!QFileInfo::exists(folder() + "/" + b));

    // Third and fourth: slot 3, then slot 3 again.
    const QString c = QStringLiteral("77_20161004100000.wav");
    const QByteArray cBytes = putRecording(c, 3000);
    QVERIFY(saveCurrent(c, "3"));
    r = records();
    QCOMPARE(r[0][Item13], c);
    QCOMPARE(r[0][Item13Time], QStringLiteral("3"));

    const QString d = QStringLiteral("77_20161004110000.wav");
    const QByteArray dBytes = putRecording(d, 4000);
    // All three slots are taken by now, so this recording replaces the third one. The record no
    // longer names the file of the third save, but its copy on the server stays, as the byte
    // checks below show.
    QVERIFY(saveCurrent(d, "4"));
    r = records();
    QCOMPARE(r.size(), 1);
    QCOMPARE(
        QStringList({r[0][Item1], r[0][Item1Time], r[0][Item12], r[0][Item12Time], r[0][Item13], r[0][Item13Time]}),
        QStringList({a, "2", b, "1", d, "4"}));
    QCOMPARE(fileBytes(serverFile(c)), cBytes);
    QCOMPARE(fileBytes(serverFile(d)), dBytes);
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
    QCOMPARE(m_dialogs->texts(), QStringList());
}

// A slot counts as free when its text has fewer than three characters: "ab" still gives way, "abc"
// does not. The first free slot takes the recording, and when none is free the third is
// overwritten. A slot that already holds the very name comes before all of this.
void HomeworkSaveTest::slotRule_data()
{
    QTest::addColumn<QString>("item1");
    QTest::addColumn<QString>("item12");
    QTest::addColumn<QString>("item13");
    QTest::addColumn<int>("slot"); // column that receives the recording
    // A null text is seeded as NULL, unlike the "" used in some rows, so both kinds of free slot
    // are covered.
    const QString null;
    QTest::newRow("all free (NULL)") << null << null << null << int(Item1);
    // Slot 1 is filled although slot 2 is taken: the rule looks for the first free slot, not for
    // the one after the last used.
    QTest::newRow("slot 1 empty") << ""
                                  << "77_x.wav" << null << int(Item1);
    QTest::newRow("slot 1 two characters") << "ab" << null << null << int(Item1);
    QTest::newRow("slot 1 three characters") << "abc" << null << null << int(Item12);
    QTest::newRow("slot 2 two characters") << "abc"
                                           << "xy"
                                           << "77_z.wav" << int(Item12);
    QTest::newRow("slots 1, 2 taken") << "abc"
                                      << "xyz" << null << int(Item13);
    QTest::newRow("all taken") << "abc"
                               << "xyz"
                               << "old" << int(Item13);
    // A slot that names the recording already keeps it (a save whose reply
    // was lost wrote it there): no other slot takes it a second time.
    const QString saved = QStringLiteral("77_20161004091500.wav");
    QTest::newRow("slot 1 names it") << saved << null << null << int(Item1);
    QTest::newRow("slot 2 names it") << "abc" << saved << null << int(Item12);
    // By the free-slot rule alone slot 2 would take the recording, and the record would then name
    // it twice.
    QTest::newRow("slot 3 names it, slot 2 free") << "abc" << null << saved << int(Item13);
    QTest::newRow("slot 3 names it, slot 1 two characters") << "ab"
                                                            << "xyz" << saved << int(Item13);
    // Names are compared with case, so this is another file. Slots 1 and 2 are taken, and the
    // recording goes to slot 3.
    QTest::newRow("only the case differs") << "abc"
                                           << "77_20161004091500.WAV" << null << int(Item13);
}

// Seeds a record with the row's slots, saves one recording and compares all three slots with their
// times, so a change to a slot that should have been left alone is noticed as well.
void HomeworkSaveTest::slotRule()
{
    QFETCH(QString, item1);
    QFETCH(QString, item12);
    QFETCH(QString, item13);
    QFETCH(int, slot);
    QVERIFY(seedRecord("2016-10-04", item1, item12, item13));
    const QString name = QStringLiteral("77_20161004091500.wav");
    putRecording(name);
    QVERIFY(saveCurrent(name, "5"));
    QCOMPARE(m_dialogs->texts(), QStringList());

    const QStringList r = records().value(0);
    // Starts from the seeded state and changes only the chosen slot. For slot 3, Item13 - Item1 is
    // 4, so the name goes to index 4 and the minutes to index 5. The time changes to "5" even
    // where the slot already held the name.
    QStringList expected = {item1, "1", item12, "1", item13, "1"};
    expected[slot - Item1] = name;
    expected[slot - Item1 + 1] = "5";
    QCOMPARE(QStringList({r[Item1], r[Item1Time], r[Item12], r[Item12Time], r[Item13], r[Item13Time]}), expected);
}

// The size is in whole kilobytes, rounded down: 1023 bytes give "0" and 2048 give "2". A missing
// file does not stop the save at its checks; it is queued with "0" and fails in the upload.
void HomeworkSaveTest::jobSize_data()
{
    QTest::addColumn<int>("bytes"); // -1: the file is gone
    QTest::addColumn<QString>("kb");
    QTest::addColumn<bool>("stored");
    QTest::newRow("1023 bytes") << 1023 << "0" << true;
    QTest::newRow("2048 bytes") << 2048 << "2" << true;
    QTest::newRow("missing file") << -1 << "0" << false;
}

void HomeworkSaveTest::jobSize()
{
    QFETCH(int, bytes);
    QFETCH(QString, kb);
    QFETCH(bool, stored);
    const QString name = QStringLiteral("77_20161004091500.wav");
    if (bytes >= 0)
        putRecording(name, bytes);
    // True for the missing file too, since a job was queued; whether anything was stored is
    // checked below.
    QVERIFY(saveCurrent(name, "1"));
    QCOMPARE(m_queued->sizeKb, kb);
    QCOMPARE(records().size(), stored ? 1 : 0);
    QCOMPARE(m_dialogs->texts(), stored ? QStringList() : QStringList{kUploadFailed});
}

void HomeworkSaveTest::saveChecksInOrder_data()
{
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const int notice = int(Dialogs::Kind::Notice);
    const int error = int(Dialogs::Kind::Error);
    // Each row leaves every later check failing too (down to the silent
    // recording's question), so only the order decides which message comes.
    QTest::newRow("transfer running") << true << true << true << "" << notice
                                      << "업/다운로드 중에는 사용할수 없습니다.";
    QTest::newRow("recording") << false << true << true << "" << error << "먼저 녹음중지 버튼을 눌러주세요.";
    // This message has two spaces after its first word and the one for the minutes still at 0 has
    // a single one. The comparison is exact, so it tells the two checks apart; keep the spacing.
    QTest::newRow("length pending") << false << false << true << "" << error << "2초후  저장버튼을 다시 눌러주세요.";
    QTest::newRow("no recording") << false << false << false << "" << error << "먼저 녹음을 신청해주세요";
    QTest::newRow("minutes still 0") << false << false << false << "77_20161004091500.wav" << error
                                     << "2초후 저장버튼을 다시 눌러주세요.";
}

// Builds the state of the row, presses save once and expects exactly one message and no other
// effect: no lookup, no job, no record, and the current recording untouched.
void HomeworkSaveTest::saveChecksInOrder()
{
    QFETCH(bool, transfer);
    QFETCH(bool, recording);
    QFETCH(bool, pending);
    QFETCH(QString, current);
    QFETCH(int, kind);
    QFETCH(QString, message);
    // This row needs a real recording to be running, so it fails with a clear message when no
    // sound server is set up instead of passing without testing anything.
    if (recording) {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "PULSE_SERVER is not set");
        rec().startRecording();
        QVERIFY2(rec().isRecording(), qPrintable(m_dialogs->texts().join(" / ")));
    }
    if (pending)
        rec().lengthCheckTimer->start();
    rec().currentRecording = current;
    // A silent file, so that the silence question would come as well if an earlier check let the
    // save through.
    if (!current.isEmpty())
        putSilence(current);
    rec().setMinutesCounter("0");
    // Makes the queue busy without any job, which is why the job count is still expected to be 0
    // below.
    if (transfer)
        m_form->transfer().holdBusy();

    save().saveButton->click();
    QCOMPARE(m_dialogs->texts(), QStringList{message});
    QCOMPARE(int(m_dialogs->messages.first().kind), kind);
    QVERIFY(!m_form->core().isBusy()); // no lookup started
    QCOMPARE(m_form->transfer().jobCount(), 0);
    QCOMPARE(m_form->transfer().isBusy(), transfer);
    QVERIFY(save().saveButton->isEnabled());
    QCOMPARE(rec().currentRecording, current);
    QCOMPARE(records().size(), 0);
    // The hold has to be released by hand, or cleanup would wait its full 30 seconds for the queue
    // to become idle.
    if (transfer)
        m_form->transfer().endQueue();
}

// The save's lookup cannot reach the database. The save must end without a job, with the button
// usable and the recording still in place for another try.
void HomeworkSaveTest::saveWithDatabaseDown()
{
    // Listening on port 0 gives a port that was free a moment ago. Once it is closed, a connection
    // to it is refused at once, so the test need not wait for a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // All settings but the port are those of the profile in use, so the refused connection is the
    // only thing that differs from a normal save.
    const ServerProfile& profile = deployment().profileForBranch(1);
    m_form->core().setDatabaseServer(
        {profile.dbHost, port, profile.dbUser, profile.dbPassword, profile.dbName, profile.dbTls});
    const QString name = QStringLiteral("77_20161004091500.wav");
    putRecording(name);
    rec().currentRecording = name;
    rec().setMinutesCounter("2");

    save().saveButton->click();
    QVERIFY(waitForOutcome());
    // Two messages in this order: first the connect rule giving up, then the save reporting that
    // it could not go on.
    QCOMPARE(m_dialogs->texts(),
             (QStringList{"DB 접속에러입니다.잠시후에 다시 시도해주세요.", "2초후 저장버튼을 다시 눌러주세요."}));
    QCOMPARE(m_dialogs->messages.last().kind, Dialogs::Kind::Error);
    QVERIFY(save().saveButton->isEnabled());
    QVERIFY(!m_queued);
    QVERIFY(!m_form->transfer().isBusy());
    QCOMPARE(m_form->transfer().jobCount(), 0);
    QVERIFY(QFileInfo::exists(folder() + "/" + name));
    QCOMPARE(rec().currentRecording, name);
}

// Each fault strikes at another point of the upload: at the login, during the transfer, at its
// end, or after it, when the size on the server does not match. The transfer faults are run from
// the unsaved list as well, since its jobs have a kind of their own.
void HomeworkSaveTest::failedUpload_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("size");      // of the recording
    QTest::addColumn<bool>("fromList"); // uploaded from the unsaved list ("recdataup")
    QTest::newRow("login refused") << "refuse-login" << 6000 << false;
    QTest::newRow("connection dropped after the upload") << "drop-after-stor" << 6000 << false;
    // The server holds a part, all, or a wrong-sized copy of the file, but
    // the upload did not arrive as it was sent.
    for (bool fromList : {false, true}) {
        // Added to the row names so that the two runs of each fault can be told apart.
        const char* where = fromList ? ", from the list" : "";
        QTest::addRow("cut after 100 kB with 426%s", where) << "stor-cut" << 300 * 1024 << fromList;
        QTest::addRow("whole file answered 552%s", where) << "stor-refused-at-end" << 300 * 1024 << fromList;
        QTest::addRow("server keeps another size%s", where) << "stor-short" << 6000 << fromList;
    }
}

// First the upload with a fault, which must leave the recording, the page or list state and the
// table as they were; then the same upload to a healthy server, which must succeed from exactly
// that kept state.
void HomeworkSaveTest::failedUpload()
{
    QFETCH(QString, fault);
    QFETCH(int, size);
    QFETCH(bool, fromList);
    m_ftp->stop();
    // Restarted on the same root, so the upload folder made in init is still there.
    QVERIFY2(m_ftp->start({fault}, m_ftp->root()), qPrintable(m_ftp->error()));
    pointFtpAt(m_ftp->port());
    const QString name = QStringLiteral("77_20161004091500.wav");
    const QByteArray bytes = putRecording(name, size);
    // Starts the upload the way the row asks for. The list's way does not select anything itself;
    // it relies on the selection made below and, the second time, on the failure having kept it.
    auto press = [&] {
        if (fromList) {
            m_queued.reset();
            rec().uploadSelectedRecording();
            return waitForOutcome() && m_queued;
        }
        return saveCurrent(name, "2");
    };
    QString listMinutes;
    if (fromList) {
        m_form->listUnsavedRecordings();
        QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
        rec().unsavedList->topLevelItem(0)->setSelected(true);
    }

    QVERIFY(press());
    // Read after the failed upload, when the selection must still be there, and compared later
    // with the time that the retry stores.
    if (fromList)
        listMinutes = rec().selectionMinutes;
    QVERIFY(!m_dialogs->texts().isEmpty());
    // Only the last message is compared, because a fault such as a refused login may show others
    // before it.
    QCOMPARE(m_dialogs->texts().last(), kUploadFailed);
    QCOMPARE(m_dialogs->messages.last().kind, Dialogs::Kind::Error);
    QVERIFY(!m_dialogs->texts().contains(HomeworkSave::notStoredMessage()));
    QCOMPARE(records().size(), 0);
    QCOMPARE(fileBytes(folder() + "/" + name), bytes);
    if (fromList) {
        QCOMPARE(rec().selectionFileName, name);
        QVERIFY(!listMinutes.isEmpty());
    } else {
        QCOMPARE(rec().currentRecording, name);
        QCOMPARE(rec().minutesCounter(), QStringLiteral("2"));
    }
    QVERIFY(save().storedNotice->isHidden());
    QVERIFY(save().saveButton->isEnabled());

    // The next save, with the server well again, uploads the same file and stores it.
    m_ftp->stop();
    QVERIFY2(m_ftp->start({}, m_ftp->root()), qPrintable(m_ftp->error()));
    pointFtpAt(m_ftp->port());
    m_dialogs->clear();
    if (fromList) {
        QVERIFY(press());
    } else {
        // saveCurrent is not used here because it would set the recording and the minutes again.
        // The point is that the failed save kept both, so a press of the button alone is enough.
        m_queued.reset();
        save().saveButton->click();
        QVERIFY(waitForOutcome());
        QVERIFY(m_queued);
    }
    QCOMPARE(m_dialogs->texts(), QStringList());
    QCOMPARE(records().size(), 1);
    QCOMPARE(records()[0][Item1], name);
    QCOMPARE(records()[0][Item1Time], fromList ? listMinutes : QStringLiteral("2"));
    QCOMPARE(fileBytes(serverFile(name)), bytes);
    QVERIFY(!QFileInfo::exists(folder() + "/" + name));
}

// Whether the day already has a record decides which statement the follow-up sends, so insert and
// update are refused separately, each from the save button and from the list.
void HomeworkSaveTest::failedRecordWrite_data()
{
    QTest::addColumn<bool>("recordToday"); // false: an insert, true: an update
    QTest::addColumn<bool>("fromList");    // uploaded from the unsaved list
    QTest::newRow("insert") << false << false;
    QTest::newRow("update") << true << false;
    QTest::newRow("insert from the list") << false << true;
    QTest::newRow("update from the list") << true << true;
}

// The upload succeeds but the database refuses the record. The local recording and the page's
// state must then survive, although the server already holds the file, so that a second press can
// store it.
void HomeworkSaveTest::failedRecordWrite()
{
    QFETCH(bool, recordToday);
    QFETCH(bool, fromList);
    // With slot 1 of today's record taken, the save becomes an update that aims at slot 2.
    if (recordToday)
        QVERIFY(seedRecord("2016-10-04", "77_20161004080000.wav"));
    const char* event = recordToday ? "UPDATE" : "INSERT";
    QVERIFY(refuseWrites(event, true));

    const QString name = QStringLiteral("77_20161004091500.wav");
    const QByteArray bytes = putRecording(name);
    // Sets no recording or minutes of its own, so its second call shows that the state kept after
    // the failure is enough to save again.
    auto press = [&] {
        m_queued.reset();
        if (fromList) {
            rec().uploadSelectedRecording();
        } else {
            save().saveButton->click();
        }
        return waitForOutcome() && m_queued;
    };
    if (fromList) {
        m_form->listUnsavedRecordings();
        QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
        rec().unsavedList->topLevelItem(0)->setSelected(true);
    } else {
        rec().currentRecording = name;
        rec().setMinutesCounter("2");
    }
    QVERIFY(press());

    QCOMPARE(m_dialogs->texts(), QStringList{HomeworkSave::notStoredMessage()});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(fileBytes(serverFile(name)), bytes); // the upload itself went through
    QCOMPARE(fileBytes(folder() + "/" + name), bytes);
    if (fromList) {
        QCOMPARE(rec().selectionFileName, name);
        QCOMPARE(rec().selectionMinutes, QStringLiteral("1"));
    } else {
        QCOMPARE(rec().currentRecording, name);
        QCOMPARE(rec().minutesCounter(), QStringLiteral("2"));
    }
    QVERIFY(save().storedNotice->isHidden());
    QVERIFY(save().saveButton->isEnabled());
    // No row was added by the refused insert, and the refused update left the seeded one with slot
    // 2 still NULL.
    QCOMPARE(records().size(), recordToday ? 1 : 0);
    if (recordToday)
        QVERIFY(records()[0][Item12].isNull());

    // Once the server takes it again, the next save stores the recording.
    QVERIFY(refuseWrites(event, false));
    m_dialogs->clear();
    QVERIFY(press());
    QCOMPARE(m_dialogs->texts(), QStringList());
    const QList<QStringList> r = records();
    QCOMPARE(r.size(), 1);
    // With a record of today the recording lands in slot 2, as slot 1 was seeded; otherwise the
    // retry inserts a new record with it in slot 1.
    QCOMPARE(r[0][recordToday ? Item12 : Item1], name);
    QVERIFY(!QFileInfo::exists(folder() + "/" + name));
    QVERIFY(!save().storedNotice->isHidden());
}

void HomeworkSaveTest::unsavedUpload_data()
{
    QTest::addColumn<bool>("dayHasRecord");
    QTest::newRow("day with a record") << true;
    QTest::newRow("day without a record") << false;
}

// Uploads an older recording from the list while the page holds another one. It checks that the
// two do not mix: the upload uses and clears the list's selection only, and the page's recording
// and minutes stay.
void HomeworkSaveTest::unsavedUpload()
{
    QFETCH(bool, dayHasRecord);
    // Three days after the date in the recording's name, so a record filed under the recording's
    // day can be told from one filed under today.
    m_clock->at = QDateTime(QDate(2016, 10, 9), QTime(12, 0));
    const int key = dayHasRecord ? seedRecord("2016-10-06", "77_20161006090000.wav") : 0;
    if (dayHasRecord)
        QVERIFY(key);
    // The file itself is written just now, so the day whose record is looked up comes from the
    // name: 20161006 leads to the record of 2016-10-06.
    const QString name = QStringLiteral("77_20161006120000.wav");
    const QByteArray bytes = putRecording(name, 3000);
    rec().currentRecording = QStringLiteral("77_20161009110000.wav");
    rec().setMinutesCounter("5");

    m_form->showRecordingPage();
    QVERIFY(!rec().unsavedPanel->isHidden());
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
    rec().unsavedList->topLevelItem(0)->setSelected(true);
    // Moved to another page so that the return to page 0 checked at the end must come from the
    // upload's follow-up.
    m_form->pageList->setCurrentIndex(1);

    QString selectedWhenQueued, minutesWhenQueued;
    // The selection is cleared once the upload has succeeded, so its values have to be noted while
    // the queue is just starting.
    m_onQueued = [&] {
        selectedWhenQueued = rec().selectionFileName;
        minutesWhenQueued = rec().selectionMinutes;
    };
    rec().uploadButton->click();
    QVERIFY(waitForOutcome());
    // The function refers to local variables of this test and must not outlive them.
    m_onQueued = nullptr;
    QCOMPARE(jobValues(m_queued),
             QStringList({"recdataup", folder() + "/" + name, "/www/academy_1/appstu/" + name, "2", name,
                          dayHasRecord ? QString::number(key) : QString(),
                          dayHasRecord ? QStringLiteral("77_20161006090000.wav") : QString(), "", ""}));
    QCOMPARE(selectedWhenQueued, name);
    QCOMPARE(minutesWhenQueued, QStringLiteral("1"));

    QCOMPARE(m_dialogs->texts(), QStringList());
    const QList<QStringList> r = records();
    QCOMPARE(r.size(), 1);
    if (dayHasRecord) {
        QCOMPARE(r[0][AppDate], QStringLiteral("2016-10-06"));
        QCOMPARE(r[0][Item1], QStringLiteral("77_20161006090000.wav"));
        QCOMPARE(r[0][Item12], name);
        QCOMPARE(r[0][Item12Time], QStringLiteral("1"));
    } else {
        // Filed as a record of today, whatever day it was made.
        QCOMPARE(r[0][AppDate], QStringLiteral("2016-10-09"));
        QCOMPARE(r[0][Item1], name);
        QCOMPARE(r[0][Item1Time], QStringLiteral("1"));
    }
    QCOMPARE(fileBytes(serverFile(name)), bytes);
    QVERIFY(!QFileInfo::exists(folder() + "/" + name));
    QCOMPARE(rec().selectionFileName, QString());
    QCOMPARE(rec().selectionMinutes, QString());
    // The page's own recording is left alone.
    QCOMPARE(rec().currentRecording, QStringLiteral("77_20161009110000.wav"));
    QCOMPARE(rec().minutesCounter(), QStringLiteral("5"));
    QVERIFY(!save().storedNotice->isHidden());
    // The recording page is shown again with its list rebuilt.
    QCOMPARE(m_form->pageList->currentIndex(), 0);
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 0);
    QVERIFY(rec().unsavedPanel->isHidden());
}

// The two answers are tried on a silent file from both ways of uploading. The row with the sine
// has the answer no, so if the question were asked by mistake the save would stop and the row
// would fail.
void HomeworkSaveTest::silenceQuestion_data()
{
    QTest::addColumn<bool>("fromList"); // the unsaved list's upload, else the save button
    QTest::addColumn<bool>("recorded"); // recorded from the sine here, else a silent file
    QTest::addColumn<bool>("answer");
    QTest::newRow("save: silence, no") << false << false << false;
    QTest::newRow("save: silence, yes") << false << false << true;
    QTest::newRow("save: the sine") << false << true << false;
    QTest::newRow("list: silence, no") << true << false << false;
    QTest::newRow("list: silence, yes") << true << false << true;
}

// Expects the question once for a silent file and not at all for a recording with sound. A no must
// leave everything as it was; a yes, or no question, must lead to a normal upload and record.
void HomeworkSaveTest::silenceQuestion()
{
    QFETCH(bool, fromList);
    QFETCH(bool, recorded);
    QFETCH(bool, answer);
    QString name = QStringLiteral("77_20161004093000.wav");
    QByteArray bytes;
    if (recorded) {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "PULSE_SERVER is not set");
        rec().startRecording();
        QVERIFY2(rec().isRecording(), qPrintable(m_dialogs->texts().join(" / ")));
        QTest::qWait(600);
        rec().stopRecording();
        // The length check runs on for a while after the recording has stopped, and a save during
        // that time is refused, so the test waits for its end.
        QTRY_VERIFY_WITH_TIMEOUT(!rec().lengthCheckPending(), 5000);
        name = rec().currentRecording;
        bytes = fileBytes(folder() + "/" + name);
    } else {
        // Also a recording not made in this run (kept over a restart, say).
        bytes = putSilence(name);
        // For the list the page gets another name, so the check after a no also shows that the
        // page's recording was not swapped for the selected one.
        rec().currentRecording = fromList ? QStringLiteral("77_20161004080000.wav") : name;
        rec().setMinutesCounter("1");
    }
    m_dialogs->confirmAnswers = {answer};

    if (fromList) {
        m_form->showRecordingPage();
        QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
        rec().unsavedList->topLevelItem(0)->setSelected(true);
        rec().uploadButton->click();
    } else {
        // The list offers the recording until it has gone up.
        m_form->showRecordingPage();
        QVERIFY(unsavedNames().contains(name));
        save().saveButton->click();
    }
    const QStringList asked = recorded ? QStringList() : QStringList{RecordingPage::silenceQuestion()};
    // Checked right after the click, before any waiting: the question belongs to the checks made
    // before the lookup starts.
    QCOMPARE(m_dialogs->texts(), asked);
    if (!recorded)
        QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Confirm);
    if (!recorded && !answer) {
        // Nothing goes up, nothing is written, the recording stays as it was.
        QVERIFY(!m_form->core().isBusy()); // no lookup started
        QCOMPARE(m_form->transfer().jobCount(), 0);
        QVERIFY(!m_form->transfer().isBusy());
        QVERIFY(save().saveButton->isEnabled());
        QCOMPARE(fileBytes(folder() + "/" + name), bytes);
        QVERIFY(!QFileInfo::exists(serverFile(name)));
        QCOMPARE(records().size(), 0);
        QCOMPARE(rec().selectionFileName, QString());
        QCOMPARE(rec().currentRecording, fromList ? QStringLiteral("77_20161004080000.wav") : name);
        return;
    }
    QVERIFY(waitForOutcome());
    QVERIFY(m_queued);
    // Compared again after the outcome, so a message that came during the upload or the record's
    // write would be noticed.
    QCOMPARE(m_dialogs->texts(), asked);
    QCOMPARE(fileBytes(serverFile(name)), bytes);
    QCOMPARE(records().size(), 1);
    QCOMPARE(records()[0][Item1], name);
    QVERIFY(!QFileInfo::exists(folder() + "/" + name));
    // and then no longer.
    QVERIFY(!unsavedNames().contains(name));
}

// Checks the page's remaining controls: when the unsaved list is rebuilt, the toggle of the study
// figures, and how the window reacts when a connection is given up.
void HomeworkSaveTest::pageOneControls()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "PULSE_SERVER is not set");
    putRecording(QStringLiteral("77_20161004080000.wav"));
    m_form->pageList->setCurrentIndex(2);
    m_form->showRecordingPage();
    QCOMPARE(m_form->pageList->currentIndex(), 0);
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);

    // While a recording runs the list is not rebuilt.
    rec().startRecording();
    QVERIFY(rec().isRecording());
    // This file is on disk but must not appear yet. Once the recording has stopped, the list has
    // three entries: the first file, this one and the recording just made.
    putRecording(QStringLiteral("77_20161004081000.wav"));
    m_form->showRecordingPage();
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
    rec().stopRecording();
    m_form->showRecordingPage();
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 3); // with the recording just made

    // The Image19 picture shows and hides the study figures.
    QVERIFY(save().figuresPanel->isHidden());
    m_form->studyFiguresToggle->click();
    QVERIFY(!save().figuresPanel->isHidden());
    m_form->studyFiguresToggle->click();
    QVERIFY(save().figuresPanel->isHidden());

    // A connect rule that gives up makes the save button usable again; the
    // window then tells the student (the report is the core's, the message
    // the window's).
    save().saveButton->setEnabled(false);
    int enabledWhenShown = 0;
    // Adds 1 for each message that finds the button enabled at the moment it is shown. A total of
    // 2 proves that it was enabled before both messages and not just after them.
    m_dialogs->onShow = [&](const FakeDialogs::Shown&) { enabledWhenShown += save().saveButton->isEnabled(); };
    emit m_form->core().gaveUp();
    QVERIFY(save().saveButton->isEnabled());
    save().saveButton->setEnabled(false);
    emit m_form->ftp().connectGaveUp();
    QVERIFY(save().saveButton->isEnabled());
    // The function refers to a local counter, so it is removed before the test returns.
    m_dialogs->onShow = nullptr;
    QCOMPARE(m_dialogs->texts(),
             (QStringList{QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요."),
                          QStringLiteral("FTP 접속에러입니다.잠시후에 다시 시도해주세요.")}));
    QCOMPARE(enabledWhenShown, 2); // the button before the message
}

// Yesterday's record exists in both rows; only today's may fill the fields, so the second row must
// come out as if there were none.
void HomeworkSaveTest::loginInit_data()
{
    QTest::addColumn<bool>("recordToday");
    QTest::newRow("records of today and yesterday") << true;
    QTest::newRow("only yesterday's record") << false;
}

// Runs the two halves of a login separately: the core's part through onCore, then the window's
// initAfterLogin with what the core found. No login dialog is operated.
void HomeworkSaveTest::loginInit()
{
    QFETCH(bool, recordToday);
    QVERIFY(m_db->exec("insert into app_list (m_academy,m_members,m_appdate,m_item21,m_item22,m_item23,m_item3,m_item4)"
                       " values ('1',77,'2016-10-03','1','2','3','y-voca','y-mp3')"));
    // The second count is NULL here on purpose. Together with the text typed below it shows that a
    // record found today clears a field it has no value for.
    if (recordToday)
        QVERIFY(m_db->exec("insert into app_list (m_academy,m_members,m_appdate,m_item21,m_item22,m_item23,m_item3,"
                           "m_item4) values ('1',77,'2016-10-04','7',NULL,'9','단어 12','15')"));
    // Another student's record of today is not his.
    QVERIFY(
        m_db->exec("insert into app_list (m_academy,m_members,m_appdate,m_item21) values ('1',78,'2016-10-04','5')"));
    putRecording(QStringLiteral("77_20161004080000.wav"));
    LoginWindow login;
    // The window is given the address of a local object, so the pointer is taken back below before
    // that object is destroyed; the same goes for the viewer.
    m_form->loginWindow = &login;
    WebViewerWindow viewer;
    m_form->useWebViewer(&viewer);
    m_form->progressPanel->show();
    // Tells a field that was emptied from one that was not touched: it must become "" when today
    // has a record and stay "typed" when it has none.
    save().speakingCount2->setText("typed");

    // What the login has the core do after the lookup (the probe of the
    // FTP server and today's figures), then the main window's part.
    MainFtpSession* ftp = &m_form->ftp();
    // The session's pointer is copied into the function because the function runs on the core's
    // thread, not here.
    const usecases::AfterLogin found = onCore([ftp](Database& db) {
        return usecases::afterLogin(db, ftp, QStringLiteral("1"), QString::fromLatin1(kMember),
                                    QStringLiteral("2016-10-04"));
    });
    // Reading the figures counts as successful even when there is no record; recordFound alone
    // says whether there is one.
    QVERIFY(found.figuresRead);
    QCOMPARE(found.recordFound, recordToday);
    m_form->initAfterLogin(found);
    m_form->loginWindow = nullptr;
    m_form->useWebViewer(nullptr);

    const QStringList fields = {save().speakingCount1->text(), save().speakingCount2->text(),
                                save().speakingCount3->text(), save().vocabularyCount->text(),
                                save().listeningMinutes->text()};
    if (recordToday)
        QCOMPARE(fields, (QStringList{"7", "", "9", "단어 12", "15"}));
    else
        QCOMPARE(fields, (QStringList{"", "typed", "", "", ""}));
    QVERIFY(m_form->progressPanel->isHidden());
    QCOMPARE(viewer.address(), QStringLiteral("About:blank"));
    // The recording put into the folder above is offered right after the login, without the
    // recording page having been opened by the test.
    QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
    QVERIFY(!rec().unsavedPanel->isHidden());
    QCOMPARE(loginContext().loginDiag, QStringLiteral("FTP SUC,Update 16-10-051"));
    // The login log is prepared, never sent.
    QCOMPARE(m_db->rows("select count(*) from memlog").value(0).value(0), QStringLiteral("0"));
    QCOMPARE(onCore([](Database& db) { return db.lookupQuery.lineCount(); }), 0);
    QCOMPARE(m_dialogs->texts(), QStringList());
}

// Supplies main with an application object, which the widgets need. The include after it brings in
// the generated code for the Q_OBJECT class, which is needed here because the class is defined in
// a source file and not in a header.
QTEST_MAIN(HomeworkSaveTest)
#include "tst_homeworksave.moc"
