// The login lookup on MariaDB servers of the test's own whose sessions read
// backslashes differently: set by init_connect, or changed globally between
// two attempts of the same run. A hostile ID or password never logs in; a
// stored quote and backslash still do.

#include "app/coremessages.h"
#include "fakes.h"
#include "mainfixture.h"
#include "privatemariadb.h"

#include "core/db/database.h"
#include "core/deploymentsettings.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/usecases/corethread.h"
#include "gui/login/loginwindow.h"
#include "gui/widgets/picturebutton.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kWrong = QStringLiteral("아이디 또는 비밀번호 오류입니다.");

// Doubles quotes, so a'b becomes 'a''b', which reads the same in either backslash mode.
// Backslashes are passed through as they are, so values containing them do not belong here.
QByteArray quoted(QByteArray value)
{
    return '\'' + value.replace('\'', "''") + '\'';
}

} // namespace

class TstLoginModes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostileLoginRefused_data();
    void hostileLoginRefused();

private:
    void setServer(const QByteArray& globalMode, const QByteArray& initConnect);
    void attempt(const QString& id, const QString& password);

    std::unique_ptr<PrivateMariaDb> m_server;
    // The global mode read before any row changes it; cleanup() sets it again after each row.
    QByteArray m_defaultMode;

    std::unique_ptr<mainfixture::TestHome> m_home;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<CoreThread> m_core;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<LoginWindow> m_form2;
};

void TstLoginModes::initTestCase()
{
    m_server = std::make_unique<PrivateMariaDb>();
    QVERIFY2(m_server->isValid(), qPrintable(m_server->error()));
    m_defaultMode = m_server->rows("select @@global.sql_mode").value(0).value(0).toUtf8();
    QVERIFY(m_server->exec(
        "insert into config_stu_level (m_no, m_img) values (3, '3');"
        "insert into members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp) values"
        " (12, '1', 'kim', 'pw1', 1, 3, '김학생', '1'),"
        " (17, '1', 'o''brien', 'it''s\\\\1\\\\', 1, 3, '오학생', '1')"));

    DeploymentSettings d;
    d.profileA.dbHost = QStringLiteral("127.0.0.1");
    d.profileA.dbPort = m_server->port();
    d.profileA.dbUser = m_server->clientUser();
    d.profileA.dbPassword = m_server->clientPassword();
    d.profileA.dbName = m_server->name();
    d.profileA.remoteRootPrefix = QStringLiteral("/www/academy_");
    // With equal profiles the branch chosen makes no difference to the server reached.
    d.profileB = d.profileA;
    d.branches = QStringList{QStringLiteral("강남점"), QStringLiteral("분당점"), QStringLiteral("일산점"),
                             QStringLiteral("목동점"), QStringLiteral("대치점")};
    d.loaded = true;
    setDeployment(d);
}

void TstLoginModes::init()
{
    qputenv("MW_SECOND_MS", "10");
    m_home = std::make_unique<mainfixture::TestHome>();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(installfiles::filePath(m_home->installFolder(), "level_3.bmp"), "BMP"));
    m_dialogs = std::make_unique<FakeDialogs>();
    m_core = std::make_unique<CoreThread>();
    coremessages::speakFor(*m_core);
    m_main = std::make_unique<QWidget>();
    m_main->setEnabled(false);
    m_form2 = std::make_unique<LoginWindow>();
    LoginTargets targets;
    targets.core = m_core.get();
    targets.mainWindow = m_main.get();
    targets.levelPicture = new QLabel(m_main.get());
    m_form2->setTargets(targets);
    m_form2->fillAcademies(deployment().branches);
    m_form2->show();
}

void TstLoginModes::cleanup()
{
    m_form2.reset();
    m_main.reset();
    m_core.reset();
    m_dialogs.reset();
    m_home.reset();
    setServer(m_defaultMode, QByteArray());
}

// Global sql_mode applies to sessions opened afterwards, not to existing ones, so call this before
// the attempt that should see it. init_connect runs at each new connection except for privileged
// accounts such as those with SUPER, so it only works if the client user is an ordinary one.
void TstLoginModes::setServer(const QByteArray& globalMode, const QByteArray& initConnect)
{
    QVERIFY(m_server->exec("SET GLOBAL sql_mode=" + quoted(globalMode)
                           + "; SET GLOBAL init_connect=" + quoted(initConnect)));
}

void TstLoginModes::attempt(const QString& id, const QString& password)
{
    m_dialogs->clear();
    m_form2->idEdit->setText(id);
    m_form2->passwordEdit->setText(password);
    m_form2->academyCombo->setCurrentIndex(1);
    QSignalSpy ended(m_form2.get(), &LoginWindow::loginEnded);
    m_form2->loginButton->click();
    QVERIFY2(ended.wait(30000), "the login did not end");
}

void TstLoginModes::hostileLoginRefused_data()
{
    QTest::addColumn<QByteArray>("firstMode"); // global mode of an earlier attempt; empty: none
    QTest::addColumn<QByteArray>("globalMode");
    QTest::addColumn<QByteArray>("initConnect");
    const QByteArray nbe("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES");
    const QByteArray plain("STRICT_TRANS_TABLES");
    QTest::newRow("default server") << QByteArray() << plain << QByteArray();
    // The global mode still looks plain while each session has backslash escapes off. Escaping
    // chosen by the global variable would be wrong here; only the session's own mode counts.
    QTest::newRow("init_connect sets NO_BACKSLASH_ESCAPES")
        << QByteArray() << plain << QByteArray("SET SESSION sql_mode=NO_BACKSLASH_ESCAPES");
    // This row and the next change the mode between two attempts, in either direction, so a mode
    // remembered from the first attempt would lead to the wrong escaping in the second.
    QTest::newRow("global NO_BACKSLASH_ESCAPES since the last attempt") << plain << nbe << QByteArray();
    QTest::newRow("backslash escapes again since the last attempt") << nbe << plain << QByteArray();
}

void TstLoginModes::hostileLoginRefused()
{
    QFETCH(QByteArray, firstMode);
    QFETCH(QByteArray, globalMode);
    QFETCH(QByteArray, initConnect);
    if (!firstMode.isEmpty()) {
        setServer(firstMode, QByteArray());
        // A failed login is enough to make the program meet the first mode; the notice proves that
        // the lookup reached the server and got an answer.
        attempt(QStringLiteral("kim"), QStringLiteral("wrong"));
        QCOMPARE(m_dialogs->texts(), QStringList{kWrong});
    }
    setServer(globalMode, initConnect);

    // The pairs cover both mistakes. Escaping a quote as \' fails without backslash escapes, where
    // the backslash is an ordinary character and the quote ends the string. Doubling only the
    // quote fails with them, where \'' is a literal quote followed by the end of the string.
    const QList<QPair<QString, QString>> hostile = {
        {QStringLiteral("kim"), QStringLiteral("' OR 1=1 #")},
        {QStringLiteral("kim"), QStringLiteral("\\' OR 1=1 #")},
        {QStringLiteral("kim"), QStringLiteral("\\\\' OR 1=1 #")},
        {QStringLiteral("kim"), QStringLiteral("' OR '1'='1")},
        {QStringLiteral("kim"), QStringLiteral("\\' OR m_pw<>'")},
        {QStringLiteral("kim"), QStringLiteral("x\\' OR 1=1 -- x")},
        {QStringLiteral("kim' #"), QStringLiteral("x")},
        {QStringLiteral("kim\\' #"), QStringLiteral("x")},
        {QStringLiteral("' OR 1=1 #"), QStringLiteral("' OR 1=1 #")},
    };
    for (const auto& [id, password] : hostile) {
        attempt(id, password);
        const QString which = id + QStringLiteral(" / ") + password;
        // The pair is printed on failure, since the row name alone does not tell which of them got
        // through.
        QVERIFY2(m_dialogs->texts() == QStringList{kWrong}, qPrintable(which + ": " + m_dialogs->texts().join('|')));
        QVERIFY2(loginContext().memberKey.isEmpty(), qPrintable(which));
        QVERIFY2(!m_main->isEnabled(), qPrintable(which));
    }

    // The same escaping lets the stored quote and backslashes match.
    attempt(QStringLiteral("o'brien"), QStringLiteral("it's\\1\\"));
    // The valid login has to come last: it enables m_main and sets the member key, and the checks
    // in the loop need both untouched.
    QVERIFY2(m_dialogs->messages.isEmpty(), qPrintable(m_dialogs->texts().join('|')));
    QCOMPARE(loginContext().memberKey, QStringLiteral("17"));
    QVERIFY(m_main->isEnabled());
}

QTEST_MAIN(TstLoginModes)
#include "tst_loginmodes.moc"
