// The save of the main window while the network misbehaves, on a real
// display: the database server that takes the connection and never answers,
// a table of the save locked by another session, a link to the servers that
// drops every packet, and a slow home link that delays and loses packets.
// For each: the user-interface thread never stands still for more than
// 100 ms (a client that waits on a server on that thread freezes the
// window), the student is told within the time the client's limits give,
// and the recording ends whole: on the server with exactly one record naming
// it, or still on the student's disk with none.

#include "academy.h"
#include "fakes.h"
#include "farhost.h"
#include "faultdeadline.h"
#include "ftptestserver.h"
#include "mainfixture.h"
#include "privatemariadb.h"
#include "silentlistener.h"
#include "uistall.h"

#include "app/mainwindow.h"
#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/timedelay.h"
#include "core/transfer/transferqueue.h"
#include "gui/homework/homeworksave.h"
#include "gui/login/loginwindow.h"
#include "gui/recording/recordingpage.h"
#include "gui/widgets/picturebutton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QRandomGenerator>
#include <QTest>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include <functional>
#include <memory>

namespace {

const char* const kMember = "77";
const QString kRecording = QStringLiteral("77_20161004091500.wav");
const QString kDbUnreachable = QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요.");
const QString kTryAgain = QStringLiteral("2초후 저장버튼을 다시 눌러주세요.");

// The longest the user-interface thread may stand still.
constexpr qint64 kStallLimitMs = 100;

// The client's limits: a database connect within 5 s, five connects two
// seconds apart (each pause up to a quarter of a second longer), a lock
// waited for 10 s at most. The pauses' second may be shortened (MW_SECOND_MS).
constexpr int kConnectLimitMs = 5000;
constexpr int kConnectAttempts = 5;
constexpr int kLockWaitMs = 10000;

// Five connects that each run into the connect limit, each followed by its
// pause (the fifth too): when the database is given up.
int giveUpMs()
{
    const int second = timeDelaySecondMs();
    return kConnectAttempts * (kConnectLimitMs + 2 * second + second / 4);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isRoot()
{
#ifdef Q_OS_LINUX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

class NetworkFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreachableDatabase_data();
    void unreachableDatabase();
    void lockedRecordTable_data();
    void lockedRecordTable();
    void slowHomeLink();

private:
    // Where the student's client finds its servers (profile A).
    struct Servers {
        QString dbHost;
        int dbPort = 0;
        QString dbName;
        QString dbUser;
        QString dbPassword;
        QString ftpHost;
        int ftpPort = 0;
        QString ftpUser;
        QString ftpPassword;
    };
    // The academy's MariaDB (the test's own database) and this test's FTP server.
    Servers academyServers() const;
    // The one place that stands the test where a logged-in student stands,
    // on the servers given. See the definition for what it touches.
    void standAsStudent(const Servers& servers, int recordingSize);

    RecordingPage& rec() { return *m_form->recordingPage; }
    HomeworkSave& save() { return *m_form->homeworkSave; }
    QString folder() const { return loginContext().recordingFolder; }
    QString serverFile(FtpTestServer& ftp) const { return ftp.path("www/academy_1/appstu/" + kRecording); }

    // The watched save: the meter armed and the clock started just before
    // the real save button is clicked with the mouse; every message shown is
    // timed from the click.
    void clickSave();
    // Runs the event loop until ready() or until boundMs after the click.
    bool waitUntil(const std::function<bool()>& ready, qint64 boundMs);
    // Stops the deadline and the meter and reports what they saw.
    void endWatch(const char* what);
    // What the meter saw, for a failure's text; the messages' times.
    QString stallFailure() const;
    QString shownTimes() const;

    // Records (day rows) whose slots name the recording, on the database the
    // save wrote to.
    int recordsNamingRecording();
    // The recording ended whole: on the server with exactly one record, or
    // still on the disk, unchanged, with none.
    enum class End { OnDisk, OnServer };
    void verifyRecordingEnd(End expected, FtpTestServer& ftp);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FtpTestServer> m_ftp;
    // The servers behind a link of their own (slowHomeLink), and the link's far end.
    std::unique_ptr<FarHost> m_far;
    std::unique_ptr<PrivateMariaDb> m_farDb;
    std::unique_ptr<FtpTestServer> m_farFtp;
    std::unique_ptr<SilentListener> m_silent;

    std::unique_ptr<mainfixture::TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<MainWindow> m_form;
    QByteArray m_bytes; // of the recording

    UiStallMeter m_meter{5, kStallLimitMs};
    QElapsedTimer m_sinceClick;
    QList<qint64> m_shownAt; // ms after the click, one per message
    FaultDeadline m_deadline;
    bool m_lifted = false; // the deadline lifted the fault
};

void NetworkFaultsTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs a real display: QT_QPA_PLATFORM=xcb and DISPLAY (tools/test.sh starts Xvfb)");
    QVERIFY2(!academyEnv("ACADEMY_DB_PORT").isEmpty(), "the local academy is not running (tools/academy/start.sh)");
    // The pauses between connects, shortened unless the run says otherwise
    // (MW_SECOND_MS=1000 measures the real ones); the limits stay as they are.
    if (qEnvironmentVariableIsEmpty("MW_SECOND_MS"))
        qputenv("MW_SECOND_MS", "100");
}

void NetworkFaultsTest::init()
{
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_ftp = std::make_unique<FtpTestServer>();
    QVERIFY2(m_ftp->start(), qPrintable(m_ftp->error()));
    QVERIFY(QDir().mkpath(m_ftp->path("www/academy_1/appstu")));
    m_lifted = false;
    m_shownAt.clear();
}

void NetworkFaultsTest::cleanup()
{
    m_deadline.stop();
    if (m_meter.isArmed())
        m_meter.disarm();
    if (m_db)
        m_db->exec("UNLOCK TABLES");
    if (m_silent)
        m_silent->close();
    if (m_far)
        m_far->blackHole(false);
    // A save still under way ends before its window goes.
    if (m_form)
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->transfer().isBusy() && !m_form->core().isBusy(), 60000);
    m_form.reset();
    m_login.reset();
    m_clock.reset();
    m_shell.reset();
    m_dialogs.reset();
    m_home.reset();
    m_silent.reset();
    m_farFtp.reset();
    m_farDb.reset();
    m_far.reset();
    m_ftp.reset();
    m_db.reset();
}

NetworkFaultsTest::Servers NetworkFaultsTest::academyServers() const
{
    Servers s;
    s.dbHost = academyEnv("ACADEMY_DB_HOST");
    s.dbPort = academyEnv("ACADEMY_DB_PORT").toInt();
    s.dbName = m_db->name();
    s.dbUser = academyEnv("ACADEMY_DB_USER");
    s.dbPassword = academyEnv("ACADEMY_DB_PASSWORD");
    s.ftpHost = QStringLiteral("127.0.0.1");
    s.ftpPort = m_ftp->port();
    s.ftpUser = QString::fromLatin1(FtpTestServer::User);
    s.ftpPassword = QString::fromLatin1(FtpTestServer::Password);
    return s;
}

// Stands where a logged-in student stands: a private home, the fakes of
// the ports, the main window started up as the program starts it (with its
// login window), deployment settings whose profile A names the servers
// given, then what a login leaves: the profile applied to the window's
// database and FTP objects, the student set, the window enabled and on
// screen. Last a recording of recordingSize random bytes in the recording
// folder, made the current recording with its minutes.
// Of MainWindow's database and FTP objects only one call here touches them:
// mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1).
void NetworkFaultsTest::standAsStudent(const Servers& servers, int recordingSize)
{
    m_home = std::make_unique<mainfixture::TestHome>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_dialogs->onShow = [this](const FakeDialogs::Shown&) { m_shownAt << m_sinceClick.elapsed(); };
    m_shell = std::make_unique<FakeShell>();
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2016, 10, 4), QTime(10, 0)));

    // The start-up reads the settings of the (empty) install folder and
    // asks no update service (it has no update_domain).
    m_form = std::make_unique<MainWindow>();
    m_login = std::make_unique<LoginWindow>();
    m_form->loginWindow = m_login.get();
    m_login->setTargets(m_form->loginTargets());
    m_form->startUp();

    DeploymentSettings settings = mainfixture::academyDeployment(servers.dbName, servers.dbName);
    ServerProfile& profile = settings.profileA; // branch 1's
    profile.dbHost = servers.dbHost;
    profile.dbPort = servers.dbPort;
    profile.dbUser = servers.dbUser;
    profile.dbPassword = servers.dbPassword;
    profile.ftpHost = servers.ftpHost;
    profile.ftpPort = servers.ftpPort;
    profile.ftpUser = servers.ftpUser;
    profile.ftpPassword = servers.ftpPassword;
    setDeployment(settings);
    mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1);
    mainfixture::setStudent(QString::fromLatin1(kMember));
    m_form->setEnabled(true);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(save().saveButton->isVisible());

    QVERIFY(QDir().mkpath(folder()));
    m_bytes = QByteArray(recordingSize, Qt::Uninitialized);
    for (char& c : m_bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    QFile f(folder() + "/" + kRecording);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(m_bytes) == recordingSize);
    f.close();
    rec().currentRecording = kRecording;
    rec().setMinutesCounter("2");
    m_dialogs->clear();
}

void NetworkFaultsTest::clickSave()
{
    m_shownAt.clear();
    m_dialogs->clear();
    m_meter.arm();
    m_sinceClick.start();
    QTest::mouseClick(save().saveButton, Qt::LeftButton);
}

bool NetworkFaultsTest::waitUntil(const std::function<bool()>& ready, qint64 boundMs)
{
    const qint64 left = boundMs - m_sinceClick.elapsed();
    if (left <= 0)
        return ready();
    return QTest::qWaitFor(ready, int(left));
}

void NetworkFaultsTest::endWatch(const char* what)
{
    m_lifted = m_deadline.stop();
    m_meter.disarm();
    qInfo("%s: largest UI stall %lld ms (ended %lld ms after the click), %d stalls over %lld ms; messages [%s] at "
          "[%s] ms%s",
          what, m_meter.largestMs(), m_meter.largestEndedAtMs(), m_meter.gapsOverLimit(), kStallLimitMs,
          qPrintable(m_dialogs->texts().join(" | ")), qPrintable(shownTimes()),
          m_lifted ? "; the fault was lifted by its deadline" : "");
}

QString NetworkFaultsTest::shownTimes() const
{
    QStringList t;
    for (qint64 ms : m_shownAt)
        t << QString::number(ms);
    return t.join(", ");
}

QString NetworkFaultsTest::stallFailure() const
{
    return QStringLiteral("the window stood still for %1 ms (limit %2 ms)").arg(m_meter.largestMs()).arg(kStallLimitMs);
}

int NetworkFaultsTest::recordsNamingRecording()
{
    const QByteArray name = kRecording.toLatin1();
    const QByteArray sql = "select count(*) from app_list where '" + name + "' in (m_item1, m_item12, m_item13)";
    const QList<QStringList> rows = m_farDb ? m_farDb->rows(sql) : m_db->rows(sql);
    return rows.value(0).value(0, QStringLiteral("-1")).toInt();
}

void NetworkFaultsTest::verifyRecordingEnd(End expected, FtpTestServer& ftp)
{
    const QString local = folder() + "/" + kRecording;
    const int records = recordsNamingRecording();
    const bool onDisk = QFileInfo::exists(local);
    QVERIFY2(onDisk || records == 1, "the recording is gone from the disk, and no single record names it");
    QVERIFY2(!onDisk || records == 0, "a record names a recording that is still on the disk");
    if (onDisk) {
        QCOMPARE(fileBytes(local), m_bytes);
        QCOMPARE(rec().currentRecording, kRecording);
    } else {
        QCOMPARE(fileBytes(serverFile(ftp)), m_bytes);
    }
    QCOMPARE(onDisk ? End::OnDisk : End::OnServer, expected);
}

void NetworkFaultsTest::unreachableDatabase_data()
{
    QTest::addColumn<bool>("blackHoled"); // the link drops every packet, else a silent server
    QTest::newRow("server takes the connection, never answers") << false;
    QTest::newRow("link to the servers drops every packet") << true;
}

// The database is given up after its connects; the save says so and ends,
// the recording stays on the disk.
void NetworkFaultsTest::unreachableDatabase()
{
    QFETCH(bool, blackHoled);
    Servers servers = academyServers();
    std::function<void()> lift;
    if (!blackHoled) {
        m_silent = std::make_unique<SilentListener>();
        QVERIFY(m_silent->listen());
        servers.dbHost = QStringLiteral("127.0.0.1");
        servers.dbPort = m_silent->port();
        lift = [this] { m_silent->close(); };
    } else {
        if (!isRoot())
            QSKIP("the black-holed link is a network namespace of the test's own, which only root can make");
        const QStringList missing = FarHost::missingTools();
        QVERIFY2(missing.isEmpty(), qPrintable("bash tools/setup.sh installs " + missing.join(", ")));
        m_far = std::make_unique<FarHost>();
        QVERIFY2(m_far->start({}), qPrintable(m_far->error()));
        QVERIFY(m_far->blackHole(true));
        // Nothing listens there; the packets never arrive anyway.
        servers.dbHost = servers.ftpHost = m_far->address();
        servers.dbPort = 3306;
        servers.ftpPort = 21;
        lift = [this] {
            m_far->blackHole(false);
            m_far->abortConnections();
        };
    }
    standAsStudent(servers, 6000);
    if (QTest::currentTestFailed())
        return;

    const qint64 firstBound = giveUpMs() + 6000; // 40 s with whole seconds
    const qint64 saveBound = firstBound + 7000;  // 47 s with whole seconds
    m_deadline.start(int(saveBound + 1000), lift);
    clickSave();
    waitUntil([this] { return m_dialogs->messages.size() >= 2; }, saveBound);
    endWatch(blackHoled ? "black-holed link" : "silent database server");
    lift();
    QTRY_VERIFY_WITH_TIMEOUT(save().saveButton->isEnabled(), 20000);

    QVERIFY2(m_meter.largestMs() <= kStallLimitMs, qPrintable(stallFailure()));
    QCOMPARE(m_dialogs->texts(), (QStringList{kDbUnreachable, kTryAgain}));
    QCOMPARE(m_dialogs->messages[0].kind, Dialogs::Kind::Error);
    QCOMPARE(m_dialogs->messages[1].kind, Dialogs::Kind::Error);
    QVERIFY2(m_shownAt[0] <= firstBound, qPrintable(QStringLiteral("%1 ms > %2 ms").arg(m_shownAt[0]).arg(firstBound)));
    QVERIFY2(m_shownAt[1] <= saveBound, qPrintable(QStringLiteral("%1 ms > %2 ms").arg(m_shownAt[1]).arg(saveBound)));
    QVERIFY(save().storedNotice->isHidden());
    verifyRecordingEnd(End::OnDisk, *m_ftp);
    QVERIFY(!QFileInfo::exists(serverFile(*m_ftp)));
}

void NetworkFaultsTest::lockedRecordTable_data()
{
    QTest::addColumn<bool>("duringUpload"); // locked once the upload is under way, else before the click
    QTest::addColumn<QString>("message");
    QTest::newRow("locked before the save") << false << kTryAgain;
    QTest::newRow("locked during the upload") << true << HomeworkSave::notStoredMessage();
}

// Another session holds app_list (LOCK TABLES ... WRITE): the save's
// statement waits for the lock no longer than the session's lock wait, then
// the save says so; no record is written and the recording stays on the
// disk (a copy may be on the server already).
void NetworkFaultsTest::lockedRecordTable()
{
    QFETCH(bool, duringUpload);
    QFETCH(QString, message);
    if (duringUpload) {
        // Read at 100 kB/s, the 200 kB upload lasts two seconds: time enough
        // to take the lock while it runs.
        m_ftp->stop();
        QVERIFY2(m_ftp->start({"stor-throttled"}, m_ftp->root()), qPrintable(m_ftp->error()));
    }
    standAsStudent(academyServers(), duringUpload ? 200 * 1024 : 6000);
    if (QTest::currentTestFailed())
        return;
    // The lock's session is the test database's own root connection; it is
    // used on no other thread while the deadline may use it.
    auto lift = [this] { m_db->exec("UNLOCK TABLES"); };
    const auto lock = [this] { return m_db->exec("LOCK TABLES app_list WRITE"); };

    qint64 lockedAt = 0;
    bool uploadSeen = true;
    if (!duringUpload) {
        QVERIFY(lock());
        m_deadline.start(kLockWaitMs + 6000, lift);
        clickSave();
    } else {
        clickSave();
        uploadSeen = waitUntil(
            [this] {
                for (const QString& line : m_ftp->recorded())
                    if (line.startsWith(QLatin1String("STOR ")))
                        return true;
                return false;
            },
            15000);
        if (uploadSeen) {
            QVERIFY(lock());
            lockedAt = m_sinceClick.elapsed();
            m_deadline.start(kLockWaitMs + 6000, lift);
        }
    }
    const qint64 bound = lockedAt + kLockWaitMs + 5000;
    if (uploadSeen)
        waitUntil([this] { return !m_dialogs->messages.isEmpty(); }, bound);
    endWatch(duringUpload ? "record table locked during the upload" : "record table locked before the save");
    lift();
    QTRY_VERIFY_WITH_TIMEOUT(save().saveButton->isEnabled() && !m_form->transfer().isBusy() && !m_form->core().isBusy(),
                             30000);

    QVERIFY2(m_meter.largestMs() <= kStallLimitMs, qPrintable(stallFailure()));
    QVERIFY2(uploadSeen, "the upload did not start within 15 s");
    QCOMPARE(m_dialogs->texts(), QStringList{message});
    QCOMPARE(m_dialogs->messages[0].kind, Dialogs::Kind::Error);
    QVERIFY2(m_shownAt[0] <= bound, qPrintable(QStringLiteral("%1 ms > %2 ms").arg(m_shownAt[0]).arg(bound)));
    QVERIFY(save().storedNotice->isHidden());
    verifyRecordingEnd(End::OnDisk, *m_ftp);
    if (!duringUpload)
        QVERIFY(!QFileInfo::exists(serverFile(*m_ftp)));
}

// The academy's servers behind a home link of 400 ms round trip that loses
// 5 % of the packets each way: the save completes, and the window never
// waits for it.
void NetworkFaultsTest::slowHomeLink()
{
    if (!isRoot())
        QSKIP("the home link is a network namespace of the test's own, which only root can make");
    const QStringList missing = FarHost::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable("bash tools/setup.sh installs " + missing.join(", ")));
    m_far = std::make_unique<FarHost>();
    FarHost::Link link;
    link.emulated = true;
    link.delayMs = 200;
    link.lossPercent = 5;
    QVERIFY2(m_far->start(link), qPrintable(m_far->error()));

    // The academy's database and FTP server on the far host.
    m_farDb = std::make_unique<PrivateMariaDb>(QStringList{QStringLiteral("--bind-address=") + m_far->address()},
                                               m_far->launcher());
    QVERIFY2(m_farDb->isValid(), qPrintable(m_farDb->error()));
    const QByteArray account = "'" + m_farDb->clientUser().toLatin1() + "'@'" + m_far->nearAddress().toLatin1() + "'";
    QVERIFY(m_farDb->exec("CREATE USER " + account + " IDENTIFIED BY '" + m_farDb->clientPassword().toLatin1()
                          + "'; GRANT SELECT, INSERT, UPDATE ON " + m_farDb->name().toLatin1() + ".* TO " + account));
    m_farFtp = std::make_unique<FtpTestServer>();
    m_farFtp->placeOn(m_far->launcher(), m_far->address());
    QVERIFY2(m_farFtp->start(), qPrintable(m_farFtp->error()));
    QVERIFY(QDir().mkpath(m_farFtp->path("www/academy_1/appstu")));

    Servers servers;
    servers.dbHost = m_far->address();
    servers.dbPort = m_farDb->port();
    servers.dbName = m_farDb->name();
    servers.dbUser = m_farDb->clientUser();
    servers.dbPassword = m_farDb->clientPassword();
    servers.ftpHost = m_far->address();
    servers.ftpPort = m_farFtp->port();
    servers.ftpUser = QString::fromLatin1(FtpTestServer::User);
    servers.ftpPassword = QString::fromLatin1(FtpTestServer::Password);
    standAsStudent(servers, 64 * 1024);
    if (QTest::currentTestFailed())
        return;

    const qint64 bound = 60000;
    clickSave();
    waitUntil([this] { return !save().storedNotice->isHidden(); }, bound);
    endWatch("home link, 400 ms round trip, 5 % loss");
    QTRY_VERIFY_WITH_TIMEOUT(save().saveButton->isEnabled() && !m_form->transfer().isBusy() && !m_form->core().isBusy(),
                             30000);

    QVERIFY2(m_meter.largestMs() <= kStallLimitMs, qPrintable(stallFailure()));
    QCOMPARE(m_dialogs->texts(), QStringList());
    QVERIFY2(!save().storedNotice->isHidden(), "the save did not complete within 60 s");
    QCOMPARE(save().storedNoticeText->text(), QStringLiteral("등록및 수정되었습니다."));
    verifyRecordingEnd(End::OnServer, *m_farFtp);
}

int main(int argc, char* argv[])
{
    // A real display: the window is drawn and its events come as on a desktop.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_networkfaults needs a real display: DISPLAY is not set (tools/test.sh starts Xvfb)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    NetworkFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkfaults.moc"
