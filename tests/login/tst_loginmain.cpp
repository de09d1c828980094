// The login window wired to the main window as the program does it, against
// the local academy: a login opens and fills the main window.

#include "academy.h"
#include "fakes.h"
#include "mainfixture.h"

#include "app/mainwindow.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/transfer/mainftpsession.h"
#include "gui/login/loginwindow.h"
#include "gui/widgets/picturebutton.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// Uses a real MainWindow and the targets it hands out, where tst_login.cpp builds its own from
// bare widgets. This covers the wiring between the two windows, not the login rules.
class TstLoginMain : public QObject {
    Q_OBJECT
private slots:
    void loginOpensMainWindow();
};

void TstLoginMain::loginOpensMainWindow()
{
    if (academyEnv("ACADEMY_DB_PORT").isEmpty())
        QFAIL("the local academy is not running (tools/academy/start.sh, then source its env)");
    TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(db.exec("insert into config_stu_level (m_no, m_img) values (3, '3');"
                    "insert into members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp)"
                    " values (21, '1', 'kim', 'pw1', 1, 3, '김학생', '1')"));
    mainfixture::TestHome home;
    QVERIFY(!writeInstallFolder(home.path() + "/data", db.name(), db.name()).isEmpty());
    FakeDialogs dialogs;
    FakeClock clock(QDateTime(QDate(2016, 10, 5), QTime(10, 0)));

    // As the entry point makes them.
    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form2.setTargets(form1.loginTargets());
    form1.checkForUpdate();
    form1.prepareLogin();
    QVERIFY(!form1.isEnabled());

    form2.academyCombo->setCurrentIndex(1);
    form2.idEdit->setText(QStringLiteral("kim"));
    form2.passwordEdit->setText(QStringLiteral("pw1"));
    QSignalSpy ended(&form2, &LoginWindow::loginEnded);
    form2.loginButton->click();
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.first().first().toBool(), true);

    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join('|')));
    QVERIFY(form1.isEnabled());
    QCOMPARE(form1.size(), QSize(1024, 769));
    QVERIFY(!form2.isVisible());
    for (QLabel* label : {form1.recordingNameLabel, form1.homeworkListNameLabel, form1.materialsNameLabel})
        QCOMPARE(label->text(), QStringLiteral("김학생"));
    for (QLabel* label : {form1.recordingDateLabel, form1.homeworkListDateLabel, form1.materialsDateLabel})
        QCOMPARE(label->text(), QStringLiteral("2016-10-05"));
    QVERIFY(!form1.levelPicture->pixmap().isNull());
    QCOMPARE(loginContext().remoteRoot, QStringLiteral("/www/academy_1"));
    QCOMPARE(loginContext().memberKey, QStringLiteral("21"));
    QCOMPARE(loginContext().loginDiag.count(QStringLiteral("FTP SUC")), 1);
    QVERIFY(!loginContext().loginDiag.contains(QStringLiteral("FTP FAIL")));
    QVERIFY(form1.ftp().client.isPassive());
    QCOMPARE(installfiles::readLastAcademy(home.installFolder()), 1);
}

QTEST_MAIN(TstLoginMain)
#include "tst_loginmain.moc"
