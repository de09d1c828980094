// The login window against the academy's MariaDB (a test database of its
// own) and FTP server: the notices, the server profiles, the lookup with its
// edge cases, and what a successful login leaves behind.

#include "academy.h"
#include "app/coremessages.h"
#include "fakes.h"
#include "mainfixture.h"

#include "core/db/database.h"
#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/transfer/mainftpsession.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"
#include "gui/login/loginwindow.h"
#include "gui/widgets/picturebutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using mainfixture::TestHome;

namespace {

// The same text is expected for a wrong password, an unknown ID, another branch's student and a
// wrong m_stu_type, so the notice does not reveal which condition failed.
const QString kWrong = QStringLiteral("아이디 또는 비밀번호 오류입니다.");
// FakeClock is started at this moment. The date labels are compared with the literal 2016-10-05,
// so both have to change together.
const QDateTime kNow(QDate(2016, 10, 5), QTime(9, 30, 0));

// Port 0 lets the system pick a free port. The listener closes when probe goes out of scope, so
// the returned number normally has nobody behind it and connecting to it is refused. Another
// process could still take the port before the test uses it.
quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The 40x30 size is what loginWithProfile() later finds on the level label. QVERIFY in a helper
// returns only from the helper: a failed save marks the test as failed, but the caller carries on.
void writePicture(const QString& path)
{
    // QImage::save() does not create folders, and one of the names passed in has a folder part of
    // its own.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "BMP"));
}

// An unreadable file yields a marker instead of empty bytes, so a comparison cannot mistake a
// missing file for an empty one and the failure output shows which it was.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The server that the core's database talks to, read on the core's thread
// after the work started before.
DbServer coreServer(CoreThread& core)
{
    DbServer server;
    bool read = false;
    QObject receiver;
    core.run(
        &receiver,
        [](Database& db) {
            return DbServer{db.connection.hostName, db.connection.port,     db.connection.userName,
                            db.connection.password, db.connection.database, db.connection.tls};
        },
        [&](const DbServer& s) {
            server = s;
            read = true;
        });
    if (!QTest::qWaitFor([&] { return read; }, 30000))
        qWarning("the core did not answer");
    return server;
}

} // namespace

class TstLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noticesInOrder_data();
    void noticesInOrder();
    void loginWithProfile_data();
    void loginWithProfile();
    void refused_data();
    void refused();
    void failsSilently_data();
    void failsSilently();
    void laterAttemptUsesItsOwnServer();
    void memberWithoutPassiveTransfers();
    void failedProbeSwitchesToActive();
    void quoteInIdAndPassword();
    void savedCredentialsOnlyWhenTicked();
    void enterKey();
    void closeAndUpdateNotes();
    void databaseUnreachable();

private:
    void choose(const QString& id, const QString& password, int index);
    // Clicks the login button and waits for the attempt's end; its outcome.
    bool loginAndWait();
    // Presses this key in the password field and waits likewise.
    bool enterAndWait(Qt::Key key);
    void expectStillLoggedOut();

    // Lives as long as the test object; cleanup() leaves it alone, so rows added by one test would
    // be seen by the next.
    std::unique_ptr<TestDatabase> m_db;
    // The unmodified settings. A test that needs a broken server changes a copy and passes that to
    // setDeployment(); init() puts this one back.
    DeploymentSettings m_deployment;

    // Per test.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<CoreThread> m_core;
    std::unique_ptr<MainFtpSession> m_ftp;
    std::unique_ptr<QWidget> m_main;
    QList<QLabel*> m_names, m_dates;
    QLabel* m_level = nullptr;
    std::unique_ptr<LoginWindow> m_form2;
    int m_loginInits = 0;
    QString m_probe; // the FTP probe's word handed to the main window's initialisation
};

// When this function fails, Qt Test skips the test functions, so a missing server shows up as one
// clear message instead of a failure in each test.
void TstLogin::initTestCase()
{
    if (academyEnv("ACADEMY_DB_PORT").isEmpty() || academyEnv("ACADEMY_FTP_PORT").isEmpty())
        QFAIL("the local academy is not running (tools/academy/start.sh, then source its env)");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    // Each member differs in what one test needs: teacher has m_stu_type 2, choi has m_ftp 0,
    // nopic and climb have levels without a usable picture. The picture file is named level_ plus
    // m_img plus .bmp, so level 3 needs level_3.bmp. The four backslashes are two in the SQL text
    // and one in the stored password, which reads it's\1.
    QVERIFY(
        m_db->exec("insert into config_stu_level (m_no, m_img) values (3, '3'), (4, 'gone'), (5, '../elsewhere');"
                   "insert into members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp) values"
                   " (12, '1', 'kim', 'pw1', 1, 3, '김학생', '1'),"
                   " (13, '4', 'lee', 'pw4', 1, 3, '이학생', '1'),"
                   " (14, '2', 'park', 'pw2', 1, 3, '박학생', '1'),"
                   " (15, '1', 'teacher', 'pwt', 2, 3, '선생님', '1'),"
                   " (16, '1', 'choi', 'pwc', 1, 3, '최학생', '0'),"
                   " (17, '1', 'o''brien', 'it''s\\\\1', 1, 3, '오학생', '1'),"
                   " (18, '1', 'nopic', 'pwn', 1, 4, '노학생', '1'),"
                   " (19, '1', 'climb', 'pwc', 1, 5, '등학생', '1')"));
    // Both profiles read the same database, as kim logs in through profile A and lee through
    // profile B. A student of another branch is therefore found in the table and has to be turned
    // away by the branch condition.
    m_deployment = mainfixture::academyDeployment(m_db->name(), m_db->name());
    // Tell the profiles' web servers apart from the default one.
    m_deployment.profileA.webBaseUrl = academyEnv("ACADEMY_WEB_URL") + QStringLiteral("a/");
    m_deployment.profileB.webBaseUrl = academyEnv("ACADEMY_WEB_URL") + QStringLiteral("b/");
}

void TstLogin::init()
{
    qunsetenv("MW_SECOND_MS");
    setDeployment(m_deployment);
    m_home = std::make_unique<TestHome>();
    writePicture(installfiles::filePath(m_home->installFolder(), "level_3.bmp"));
    // Would be found if the picture name could lead out of the install folder.
    // Windows takes the trailing dots off a folder's name: there the picture
    // lies where the name leads, level_/elsewhere.bmp.
#ifdef Q_OS_WIN
    writePicture(installfiles::filePath(m_home->installFolder(), "level_/elsewhere.bmp"));
#else
    writePicture(installfiles::filePath(m_home->installFolder(), "level_../elsewhere.bmp"));
#endif
    m_dialogs = std::make_unique<FakeDialogs>();
    m_shell = std::make_unique<FakeShell>();
    m_clock = std::make_unique<FakeClock>(kNow);
    m_core = std::make_unique<CoreThread>();
    coremessages::speakFor(*m_core);
    m_ftp = std::make_unique<MainFtpSession>();
    coremessages::speakFor(*m_ftp);
    m_ftp->applyDefaultAccount();

    m_main = std::make_unique<QWidget>();
    m_main->setFixedSize(1026, 770);
    m_main->setEnabled(false);
    m_names.clear();
    m_dates.clear();
    for (int i = 0; i < 3; ++i) {
        m_names << new QLabel(m_main.get());
        m_dates << new QLabel(m_main.get());
    }
    m_level = new QLabel(m_main.get());
    m_main->show();

    m_form2 = std::make_unique<LoginWindow>();
    LoginTargets targets;
    targets.core = m_core.get();
    targets.ftp = m_ftp.get();
    targets.mainWindow = m_main.get();
    targets.nameLabels = m_names;
    targets.dateLabels = m_dates;
    targets.levelPicture = m_level;
    m_loginInits = 0;
    m_probe.clear();
    targets.initAfterLogin = [this](const usecases::AfterLogin& found) {
        ++m_loginInits;
        m_probe = found.ftpProbe;
    };
    m_form2->setTargets(targets);
    m_form2->fillAcademies(deployment().branches);
    m_form2->academyCombo->setCurrentIndex(0);
    m_form2->show();
}

void TstLogin::cleanup()
{
    m_form2.reset();
    m_main.reset();
    m_ftp.reset();
    m_core.reset();
    m_clock.reset();
    m_shell.reset();
    m_dialogs.reset();
    m_home.reset();
}

// The index doubles as the branch number. With -1 the combo box has no selection at all.
void TstLogin::choose(const QString& id, const QString& password, int index)
{
    m_form2->idEdit->setText(id);
    m_form2->passwordEdit->setText(password);
    m_form2->academyCombo->setCurrentIndex(index);
}

bool TstLogin::loginAndWait()
{
    QSignalSpy ended(m_form2.get(), &LoginWindow::loginEnded);
    m_form2->loginButton->click();
    if (!ended.wait(30000)) {
        qWarning("the login did not end");
        return false;
    }
    return ended.first().first().toBool();
}

bool TstLogin::enterAndWait(Qt::Key key)
{
    QSignalSpy ended(m_form2.get(), &LoginWindow::loginEnded);
    QTest::keyClick(m_form2->passwordEdit, key);
    if (!ended.wait(30000)) {
        qWarning("the login did not end");
        return false;
    }
    return ended.first().first().toBool();
}

void TstLogin::expectStillLoggedOut()
{
    QVERIFY(!m_main->isEnabled());
    QCOMPARE(m_main->size(), QSize(1026, 770));
    QVERIFY(m_form2->isVisible());
    QCOMPARE(m_loginInits, 0);
    QVERIFY(m_probe.isEmpty()); // no probe
    QVERIFY(loginContext().loginDiag.isEmpty());
    QVERIFY(!QFile::exists(installfiles::filePath(m_home->installFolder(), "academy")));
}

void TstLogin::noticesInOrder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("notice");

    // With everything missing, only the ID is asked for, which pins the ID check as the first one.
    QTest::newRow("all empty") << ""
                               << "" << 0 << "아이디를  입력하세요";
    QTest::newRow("no ID") << ""
                           << "pw1" << 1 << "아이디를  입력하세요";
    QTest::newRow("no password") << "kim"
                                 << "" << 1 << "비밀번호를 입력하세요";
    QTest::newRow("placeholder branch") << "kim"
                                        << "pw1" << 0 << "학원명을 선택 하세요";
    // No selection has to be treated like the placeholder, so a check for index 0 alone would not
    // be enough.
    QTest::newRow("no branch selected") << "kim"
                                        << "pw1" << -1 << "학원명을 선택 하세요";
}

void TstLogin::noticesInOrder()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(int, index);
    QFETCH(QString, notice);

    choose(id, password, index);
    m_form2->loginButton->click();
    QVERIFY(!m_core->isBusy()); // no lookup started
    QCOMPARE(m_dialogs->texts(), QStringList{notice});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    // Nothing else happened: no profile applied, no lookup.
    QCOMPARE(loginContext().remoteRoot, QStringLiteral("/public_html"));
    QVERIFY(coreServer(*m_core).hostName.isEmpty());
    expectStillLoggedOut();
}

// The remote root is the profile's prefix followed by the branch number, for example /www/academy_
// and 1. The member key is the m_no column as text, 12 for kim.
void TstLogin::loginWithProfile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("remoteRoot");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memberKey");

    QTest::newRow("branch 1: profile A") << 1 << "kim"
                                         << "pw1"
                                         << "/www/academy_1"
                                         << "김학생"
                                         << "12";
    QTest::newRow("branch 4: profile B") << 4 << "lee"
                                         << "pw4"
                                         << "/public_html/academy_4"
                                         << "이학생"
                                         << "13";
}

void TstLogin::loginWithProfile()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, remoteRoot);
    QFETCH(QString, name);
    QFETCH(QString, memberKey);

    const ServerProfile& profile = deployment().profileForBranch(index);
    choose(id, password, index);
    QVERIFY(loginAndWait());

    QVERIFY2(m_dialogs->messages.isEmpty(), qPrintable(m_dialogs->texts().join('|')));
    QCOMPARE(loginContext().remoteRoot, remoteRoot);
    QCOMPARE(loginContext().webBaseUrl, profile.webBaseUrl);
    QCOMPARE(loginContext().academyCode, QString::number(index));
    QCOMPARE(loginContext().memberKey, memberKey);
    QCOMPARE(loginContext().studentLevel, QStringLiteral("3"));
    QCOMPARE(loginContext().studentName, name);
    const DbServer server = coreServer(*m_core);
    QCOMPARE(server.database, profile.dbName);
    QCOMPARE(server.userName, profile.dbUser);
    QCOMPARE(server.port, profile.dbPort);
    QCOMPARE(m_ftp->client.user(), profile.ftpUser);
    QCOMPARE(m_ftp->client.port(), quint16(profile.ftpPort));
    QVERIFY(m_ftp->client.isPassive());
    QCOMPARE(m_probe, QStringLiteral("FTP SUC"));
    QVERIFY(!m_ftp->client.isConnected());
    for (QLabel* label : m_names)
        QCOMPARE(label->text(), name);
    for (QLabel* label : m_dates)
        QCOMPARE(label->text(), QStringLiteral("2016-10-05"));
    QVERIFY(m_level->pixmap().size() == QSize(40, 30));
    QVERIFY(m_main->isEnabled());
    QCOMPARE(m_main->size(), QSize(1024, 769));
    QCOMPARE(m_loginInits, 1);
    QVERIFY(!m_form2->isVisible());
    QCOMPARE(fileBytes(installfiles::filePath(m_home->installFolder(), "academy")), QByteArray::number(index));
    // Unticked: no saved credentials.
    QVERIFY(!QFile::exists(installfiles::filePath(m_home->installFolder(), "conf")));
}

void TstLogin::refused_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password") << 1 << "kim"
                                    << "pw2";
    // MariaDB's usual collations ignore letter case, so a plain comparison in SQL would accept PW1
    // for pw1.
    QTest::newRow("password in other letter case") << 1 << "kim"
                                                   << "PW1";
    QTest::newRow("unknown ID") << 1 << "nobody"
                                << "pw1";
    // ID and password are right, but park belongs to branch 2 and the attempt chooses 3.
    QTest::newRow("student of another branch") << 3 << "park"
                                               << "pw2";
    QTest::newRow("m_stu_type 2") << 1 << "teacher"
                                  << "pwt";
    // Pasted in unescaped, the password condition would compare with '' or '1'='1', which is true
    // for every row.
    QTest::newRow("quote does not open the statement") << 1 << "kim"
                                                       << "' or '1'='1";
    QTest::newRow("comment after a quote") << 1 << "kim"
                                           << "' OR 1=1 #";
    // Doubling only the quote would turn the input into \'' OR 1=1 #. Where backslash escapes are
    // on, \' is a literal quote and the second quote ends the string, so the backslash needs
    // escaping too.
    QTest::newRow("backslash before a quote") << 1 << "kim"
                                              << "\\' OR 1=1 #";
    // Here the quote would close the ID and # would comment out the rest of the line, password
    // condition included.
    QTest::newRow("hostile ID") << 1 << "kim' #"
                                << "x";
}

void TstLogin::refused()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, password);

    choose(id, password, index);
    QVERIFY(!loginAndWait());
    QCOMPARE(m_dialogs->texts(), QStringList{kWrong});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    QVERIFY(loginContext().memberKey.isEmpty());
    expectStillLoggedOut();
}

// Both members have valid credentials; the login stops at their level picture. For climb a
// matching file does exist, written by init(), so that row fails only because the name itself is
// rejected.
void TstLogin::failsSilently_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("missing level picture") << "nopic";
    QTest::newRow("level picture name leading elsewhere") << "climb";
}

void TstLogin::failsSilently()
{
    QFETCH(QString, id);
    choose(id, id == QLatin1String("nopic") ? "pwn" : "pwc", 1);
    QVERIFY(!loginAndWait());
    QVERIFY(m_dialogs->messages.isEmpty());
    QVERIFY(m_level->pixmap().isNull());
    expectStillLoggedOut();
}

void TstLogin::laterAttemptUsesItsOwnServer()
{
    // An attempt that fails inside the lookup (here: the level picture) must
    // not leave its connection behind for the next attempt: that one talks to
    // the server of the branch it chose, here one that cannot be reached.
    qputenv("MW_SECOND_MS", "10");
    DeploymentSettings d = m_deployment;
    d.profileB.dbPort = deadPort();
    setDeployment(d);
    choose("nopic", "pwn", 1);
    QVERIFY(!loginAndWait());
    QVERIFY(m_dialogs->messages.isEmpty());

    choose("park", "pw2", 2);
    QVERIFY(!loginAndWait());
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요.")});
    QVERIFY(loginContext().memberKey != QLatin1String("14"));
    expectStillLoggedOut();
}

void TstLogin::memberWithoutPassiveTransfers()
{
    choose("choi", "pwc", 1);
    QVERIFY(loginAndWait());
    QVERIFY(m_main->isEnabled());
    // The probe succeeded in active mode, and active it stays.
    QCOMPARE(m_probe, QStringLiteral("FTP SUC"));
    QVERIFY(!m_ftp->client.isPassive());
}

void TstLogin::failedProbeSwitchesToActive()
{
    DeploymentSettings d = m_deployment;
    d.profileA.ftpPort = deadPort();
    setDeployment(d);
    choose("kim", "pw1", 1);
    QVERIFY(loginAndWait());
    QVERIFY(m_main->isEnabled());
    QVERIFY(!m_form2->isVisible());
    QCOMPARE(m_probe, QStringLiteral("FTP FAIL"));
    QVERIFY(!m_ftp->client.isPassive());
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TstLogin::quoteInIdAndPassword()
{
    choose("o'brien", "it's\\1", 1);
    QVERIFY(loginAndWait());
    QVERIFY2(m_dialogs->messages.isEmpty(), qPrintable(m_dialogs->texts().join('|')));
    QCOMPARE(loginContext().memberKey, QStringLiteral("17"));
    QVERIFY(m_main->isEnabled());
}

void TstLogin::savedCredentialsOnlyWhenTicked()
{
    const QString conf = installfiles::filePath(m_home->installFolder(), "conf");
    choose("kim", "pw1", 1);
    m_form2->rememberCheck->setChecked(true);
    QVERIFY(loginAndWait());
    QVERIFY(m_main->isEnabled());
    const auto saved = installfiles::readCredentials(m_home->installFolder());
    QVERIFY(saved);
    QCOMPARE(saved->id, QStringLiteral("kim"));
    QCOMPARE(saved->password, QStringLiteral("pw1"));
    QCOMPARE(fileBytes(installfiles::filePath(m_home->installFolder(), "academy")), QByteArray("1"));

    // Another login with the box unticked leaves the saved file alone.
    const QByteArray before = fileBytes(conf);
    cleanup();
    init();
    const QString conf2 = installfiles::filePath(m_home->installFolder(), "conf");
    QVERIFY(installfiles::writeWhole(conf2, before));
    choose("lee", "pw4", 4);
    m_form2->rememberCheck->setChecked(false);
    QVERIFY(loginAndWait());
    QVERIFY(m_main->isEnabled());
    QCOMPARE(fileBytes(conf2), before);
    QCOMPARE(fileBytes(installfiles::filePath(m_home->installFolder(), "academy")), QByteArray("4"));
}

void TstLogin::enterKey()
{
    m_form2->academyCombo->setCurrentIndex(1);
    QTest::keyClick(m_form2->passwordEdit, Qt::Key_Return);
    QVERIFY(m_dialogs->messages.isEmpty());

    m_form2->idEdit->setText(QStringLiteral("kim"));
    QTest::keyClick(m_form2->passwordEdit, Qt::Key_Return);
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("비밀번호를 입력하세요")});

    // Other keys are the field's.
    QTest::keyClicks(m_form2->passwordEdit, QStringLiteral("pw1"));
    QCOMPARE(m_form2->passwordEdit->text(), QStringLiteral("pw1"));
    QCOMPARE(m_form2->passwordEdit->displayText(), QStringLiteral("***"));
    QVERIFY(enterAndWait(Qt::Key_Enter));
    QVERIFY(m_main->isEnabled());
    QCOMPARE(m_dialogs->messages.size(), 1);
}

void TstLogin::closeAndUpdateNotes()
{
    // A login attempt has set the profile's web server; the notes stay on the default one.
    choose("kim", "wrong", 1);
    QVERIFY(!loginAndWait());
    QCOMPARE(loginContext().webBaseUrl, m_deployment.profileA.webBaseUrl);
    m_form2->updateNotesButton->click();
    QCOMPARE(m_shell->opened.size(), 1);
    QCOMPARE(m_shell->opened.first().what, QStringLiteral("address"));
    QCOMPARE(m_shell->opened.first().target, m_deployment.defaultWebBaseUrl + QStringLiteral("updatetext2.html"));

    QVERIFY(m_main->isVisible());
    m_form2->closeButton->click();
    QVERIFY(!m_main->isVisible());
}

void TstLogin::databaseUnreachable()
{
    qputenv("MW_SECOND_MS", "10");
    DeploymentSettings d = m_deployment;
    d.profileA.dbPort = deadPort();
    setDeployment(d);
    choose("kim", "pw1", 1);
    QVERIFY(!loginAndWait());
    // The connection's own message, then the lookup fails without another.
    QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요.")});
    expectStillLoggedOut();
}

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
