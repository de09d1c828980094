// The day's record when the reply to its INSERT or UPDATE is lost after the
// server has run it, end to end through the main window: a relay between
// the client and MariaDB cuts the connection as the server's reply comes
// back, or holds the reply while the server is killed (SIGKILL) right after
// the commit and then started again. The save reports that the record was
// not stored and keeps the recording; the retry that the message asks for
// completes the save: exactly one slot of the student's records names the
// recording, the student is told it is stored, the local file is gone.

#include "academy.h"
#include "fakes.h"
#include "ftptestserver.h"
#include "mainfixture.h"
#include "privatemariadb.h"
#include "replyrelay.h"

#include "app/mainwindow.h"
#include "core/logincontext.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "gui/homework/homeworksave.h"
#include "gui/recording/recordingpage.h"
#include "gui/widgets/picturebutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const char* const kMember = "77";
const QString kToday = QStringLiteral("2016-10-04");
const QString kEarlier = QStringLiteral("77_20161004080000.wav"); // a recording the record holds already

enum class Fault {
    ReplyDropped, // the relay cuts the connection as the reply comes back
    ServerKilled  // the server is killed while the relay holds the reply, then started again
};

enum class Route {
    Save,        // the save button ("dataup")
    UnsavedList, // the unsaved recordings' upload ("recdataup")
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray literal(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + out + '\'';
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Route)

class LostReplyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void retryAfterLostReply_data();
    void retryAfterLostReply();

private:
    RecordingPage& rec() { return *m_form->recordingPage; }
    HomeworkSave& save() { return *m_form->homeworkSave; }
    QString folder() const { return loginContext().recordingFolder; }
    QString serverFile(const QString& name) const { return m_ftp->path("www/academy_1/appstu/" + name); }

    // The database of this row (the academy's, or the private server) as root.
    bool exec(const QByteArray& sql) { return m_private ? m_private->exec(sql) : m_db->exec(sql); }
    QList<QStringList> rows(const QByteArray& sql) { return m_private ? m_private->rows(sql) : m_db->rows(sql); }

    QByteArray putRecording(const QString& name);
    // Presses the route's button; true once an upload was queued and its
    // follow-up is over.
    bool press(Route route);
    bool waitForOutcome();
    // The slots of all the student's records that name the recording.
    int slotsNaming(const QString& name);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<PrivateMariaDb> m_private;
    std::unique_ptr<ReplyRelay> m_relay;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<mainfixture::TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<MainWindow> m_form;
    bool m_queued = false;
};

void LostReplyTest::initTestCase()
{
    // The connect rules' two-second pauses, shortened.
    qputenv("MW_SECOND_MS", "20");
}

void LostReplyTest::init()
{
    QFETCH(Fault, fault);
    // A server killed is one of the test's own; a reply dropped needs only
    // the academy's.
    DbServer server;
    if (fault == Fault::ServerKilled) {
        m_private = std::make_unique<PrivateMariaDb>();
        QVERIFY2(m_private->isValid(), qPrintable(m_private->error()));
        server = {QStringLiteral("127.0.0.1"), m_private->port(), m_private->clientUser(),
                  m_private->clientPassword(), m_private->name(), {}};
    } else {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        server = {QStringLiteral("127.0.0.1"),
                  academyEnv("ACADEMY_DB_PORT").toInt(),
                  academyEnv("ACADEMY_DB_USER"),
                  academyEnv("ACADEMY_DB_PASSWORD"),
                  m_db->name(),
                  academyDbTls()};
    }
    m_relay = std::make_unique<ReplyRelay>(quint16(server.port));
    QVERIFY(m_relay->isListening());
    server.port = m_relay->port();

    m_ftp = std::make_unique<FtpTestServer>();
    QVERIFY2(m_ftp->start(), qPrintable(m_ftp->error()));
    QVERIFY(QDir().mkpath(m_ftp->path("www/academy_1/appstu")));
    m_home = std::make_unique<mainfixture::TestHome>();
    mainfixture::academyDeployment(server.database, server.database);
    m_dialogs = std::make_unique<FakeDialogs>();
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2016, 10, 4), QTime(10, 0)));
    m_form = std::make_unique<MainWindow>();
    mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1);
    m_form->core().setDatabaseServer(server);
    FtpClient& client = m_form->ftp().client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(m_ftp->port());
    client.setUser(QString::fromLatin1(FtpTestServer::User));
    client.setPassword(QString::fromLatin1(FtpTestServer::Password));
    connect(&m_form->transfer(), &TransferQueue::busyChanged, m_form.get(), [this](bool busy) {
        if (busy)
            m_queued = true;
    });
    mainfixture::setStudent(QString::fromLatin1(kMember));
    QDir().mkpath(folder());
}

void LostReplyTest::cleanup()
{
    if (m_form)
        waitForOutcome();
    m_form.reset();
    m_clock.reset();
    m_dialogs.reset();
    m_home.reset();
    m_ftp.reset();
    m_relay.reset();
    m_private.reset();
    m_db.reset();
}

QByteArray LostReplyTest::putRecording(const QString& name)
{
    QByteArray bytes(7000, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    QFile f(folder() + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(f.fileName()));
    return bytes;
}

bool LostReplyTest::waitForOutcome()
{
    const bool over = QTest::qWaitFor([this] { return !m_form->core().isBusy() && !m_form->transfer().isBusy(); },
                                      30000);
    if (!over)
        qWarning("the save is not over after 30 s");
    return over;
}

bool LostReplyTest::press(Route route)
{
    m_queued = false;
    if (route == Route::Save)
        save().saveButton->click();
    else
        rec().uploadSelectedRecording();
    if (!waitForOutcome())
        return false;
    if (!m_queued)
        qWarning("no upload was queued: %s", qPrintable(m_dialogs->texts().join(" / ")));
    return m_queued;
}

int LostReplyTest::slotsNaming(const QString& name)
{
    const QByteArray n = literal(name);
    // <=> is 0, never NULL, for an empty slot.
    return rows("select coalesce(sum((binary m_item1<=>" + n + ")+(binary m_item12<=>" + n + ")+(binary m_item13<=>" + n
                + ")),0) from app_list where m_members=" + kMember)
        .value(0)
        .value(0)
        .toInt();
}

void LostReplyTest::retryAfterLostReply_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("recording");
    QTest::addColumn<bool>("dayHasRecord"); // false: the record's INSERT, true: its UPDATE
    QTest::addColumn<QString>("slot");      // the column that names the recording in the end

    const QString ofToday = QStringLiteral("77_20161004091500.wav");
    // An unsaved recording of an earlier day with no record of its own: it
    // is filed in a new record of today, which the lookup of its day never
    // finds.
    const QString ofEarlierDay = QStringLiteral("77_20161002091500.wav");
    for (const Fault fault : {Fault::ReplyDropped, Fault::ServerKilled}) {
        const char* how = fault == Fault::ReplyDropped ? "reply dropped" : "server killed";
        QTest::addRow("save, insert, %s", how) << fault << Route::Save << ofToday << false << "m_item1";
        QTest::addRow("save, update, %s", how) << fault << Route::Save << ofToday << true << "m_item12";
        QTest::addRow("list, insert, %s", how) << fault << Route::UnsavedList << ofToday << false << "m_item1";
        QTest::addRow("list, update, %s", how) << fault << Route::UnsavedList << ofToday << true << "m_item12";
        QTest::addRow("list, earlier day, %s", how)
            << fault << Route::UnsavedList << ofEarlierDay << false << "m_item1";
    }
}

void LostReplyTest::retryAfterLostReply()
{
    QFETCH(Fault, fault);
    QFETCH(Route, route);
    QFETCH(QString, recording);
    QFETCH(bool, dayHasRecord);
    QFETCH(QString, slot);
    if (dayHasRecord)
        QVERIFY(exec("insert into app_list (m_academy,m_members,m_appdate,m_item1,m_item1_time) values ('1',"
                     + QByteArray(kMember) + "," + literal(kToday) + "," + literal(kEarlier) + ",'1')"));
    const QByteArray bytes = putRecording(recording);
    if (route == Route::Save) {
        rec().currentRecording = recording;
        rec().setMinutesCounter(QStringLiteral("2"));
    } else {
        m_form->listUnsavedRecordings();
        QCOMPARE(rec().unsavedList->topLevelItemCount(), 1);
        rec().unsavedList->topLevelItem(0)->setSelected(true);
    }

    // The first save: the statement runs, its reply never comes.
    const QByteArray statement = dayHasRecord ? "update app_list" : "insert into app_list";
    bool killed = false;
    m_relay->arm({statement}, [&] {
        if (fault == Fault::ServerKilled)
            killed = m_private->kill();
    });
    const bool pressed = press(route);
    const QByteArray dropped = m_relay->dropped();
    m_relay->arm({});
    QVERIFY(pressed);
    QVERIFY2(dropped.toLower().startsWith(statement), dropped.constData());
    QCOMPARE(killed, fault == Fault::ServerKilled);
    QCOMPARE(m_dialogs->texts(), QStringList{HomeworkSave::notStoredMessage()});
    QCOMPARE(fileBytes(folder() + "/" + recording), bytes);
    QVERIFY(save().storedNotice->isHidden());
    if (fault == Fault::ServerKilled)
        QVERIFY2(m_private->startAgain(), qPrintable(m_private->error()));
    // The server took it: the commit outlived the lost reply (and the kill).
    QCOMPARE(slotsNaming(recording), 1);
    QCOMPARE(rows("select count(*) from app_list").value(0).value(0), QStringLiteral("1"));

    // The retry the message asks for completes the save.
    m_dialogs->clear();
    QVERIFY(press(route));
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY(!save().storedNotice->isHidden());
    QVERIFY(!QFileInfo::exists(folder() + "/" + recording));
    QCOMPARE(fileBytes(serverFile(recording)), bytes);
    QCOMPARE(slotsNaming(recording), 1);
    const QList<QStringList> r = rows("select m_appdate," + slot.toLatin1()
                                      + ",m_item1,m_item12,m_item13 from app_list where m_members=" + kMember);
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][0], kToday);
    QCOMPARE(r[0][1], recording);
    if (dayHasRecord)
        QCOMPARE(r[0][2], kEarlier);
    if (route == Route::Save) {
        QCOMPARE(rec().currentRecording, QString());
    } else {
        QCOMPARE(rec().selectionFileName, QString());
        QCOMPARE(rec().unsavedList->topLevelItemCount(), 0);
    }
}

QTEST_MAIN(LostReplyTest)
#include "tst_lostreply.moc"
