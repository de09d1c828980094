// Start-up of the main program: the install-folder files that fill the login
// window, and the single-instance rule.

#include "fakes.h"
#include "mainfixture.h"
#include "smalldisk.h"

#include "app/mainwindow.h"
#include "core/installfiles.h"
#include "core/logincontext.h"
#include "core/platform/platform.h"
#include "gui/login/loginwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using mainfixture::TestHome;

// The login tests make a TestHome, put the files under test into its install folder or leave them
// out, and start the main window just far enough to fill the login window. The order matters:
// form1.loginWindow is set first, then checkForUpdate() and prepareLogin() run, and the results
// are read off form2's widgets. The last two tests call quitIfAlreadyRunning() instead and catch
// its message in FakeDialogs. Qt Test calls a slot ending in _data first, then its namesake once
// per row.
class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void lastAcademy_data();
    void lastAcademy();
    void missingLastAcademySelectsPlaceholder();
    void credentialsRoundTrip();
    void undecodableCredentialLineStaysEmpty();
    void noCredentialsFileLeavesFieldsEmpty();
    void writersReportAFolderThatTakesNoFile_data();
    void writersReportAFolderThatTakesNoFile();
    void unreadableSettingsAreNamed_data();
    void unreadableSettingsAreNamed();
    void secondCopyIsRefusedOnce();
    void singleCopyRunsQuietly();
};

// Each row pairs the raw bytes of the "academy" file with the combo box index expected from them.
// An index of -1 is Qt's "nothing selected": content that is no number, or a number that is no
// item, must clear the selection instead of falling back to item 0.
void TstStartup::lastAcademy_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("selected");
    QTest::newRow("3") << QByteArray("3") << 3;
    QTest::newRow("blanks and line break") << QByteArray(" 3\n") << 3;
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("7 is no item") << QByteArray("7") << -1;
    QTest::newRow("-1 is no item") << QByteArray("-1") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("letters") << QByteArray("abc") << -1;
}

void TstStartup::lastAcademy()
{
    QFETCH(QByteArray, content);
    QFETCH(int, selected);
    TestHome home;
    // Written with writeWhole() rather than writeLastAcademy(), so that the exact bytes of the
    // row, blanks and letters included, reach the file.
    QVERIFY(installfiles::writeWhole(installfiles::filePath(home.installFolder(), "academy"), content));

    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form1.checkForUpdate();
    form1.prepareLogin();
    // Six items mean that indexes 0 to 5 exist, which is why 3 and 1 select an item and 7 does
    // not.
    QCOMPARE(form2.academyCombo->count(), 6);
    QCOMPARE(form2.academyCombo->currentIndex(), selected);
    QVERIFY(!form1.isEnabled());
}

// A missing file is not the same as an empty one: here the placeholder at index 0 is selected,
// while the "empty" row of lastAcademy() ends at -1.
void TstStartup::missingLastAcademySelectsPlaceholder()
{
    TestHome home;
    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form1.checkForUpdate();
    form1.prepareLogin();
    QCOMPARE(form2.academyCombo->currentIndex(), 0);
    QCOMPARE(form2.academyCombo->currentText(), QStringLiteral("학원명 선택"));
    // An item's data is its own index as text, the same form in which the last academy is saved.
    QCOMPARE(form2.academyCombo->itemData(3).toString(), QStringLiteral("3"));
}

// The id mixes a quote with Hangul and the password holds a blank and a backslash, so a quoting,
// trimming or encoding step on the way to the file and back would show.
void TstStartup::credentialsRoundTrip()
{
    TestHome home;
    QVERIFY(installfiles::writeCredentials(home.installFolder(), QStringLiteral("kim'학생"), QStringLiteral("p w\\1")));

    // Two base64 lines, one line feed between them, none after; neither in the clear.
    QFile file(installfiles::filePath(home.installFolder(), "conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    QCOMPARE(raw.count('\n'), 1);
    QVERIFY(!raw.endsWith('\n'));
    QVERIFY(!raw.contains("p w"));
#ifndef Q_OS_WIN
    // On Windows the folder's access list keeps others out, not these bits.
    QCOMPARE(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
#endif

    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form1.checkForUpdate();
    form1.prepareLogin();
    QCOMPARE(form2.idEdit->text(), QStringLiteral("kim'학생"));
    QCOMPARE(form2.passwordEdit->text(), QStringLiteral("p w\\1"));
    QVERIFY(form2.rememberCheck->isChecked());
}

void TstStartup::undecodableCredentialLineStaysEmpty()
{
    TestHome home;
    QVERIFY(installfiles::writeCredentials(home.installFolder(), QStringLiteral("kim"), QStringLiteral("secret")));
    QFile file(installfiles::filePath(home.installFolder(), "conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first line holds the id, the second the password. The lines of a properly written file
    // are kept, because the second half of the test needs a good id line to put beside a bad
    // password line.
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // Line 1 is not base64; line 2 is base64 of something never sealed.
    QVERIFY(installfiles::writeWhole(file.fileName(), "@@not base64@@\n" + QByteArray("forged").toBase64()));
    // A result is still returned although neither line can be decoded: the file exists, only its
    // fields stay empty.
    auto saved = installfiles::readCredentials(home.installFolder());
    QVERIFY(saved);
    QVERIFY(saved->id.isEmpty());
    QVERIFY(saved->password.isEmpty());

    // A good line next to a bad one still fills its field.
    QVERIFY(installfiles::writeWhole(file.fileName(), lines.at(0) + "\n%%%"));
    saved = installfiles::readCredentials(home.installFolder());
    QCOMPARE(saved->id, QStringLiteral("kim"));
    QVERIFY(saved->password.isEmpty());
}

void TstStartup::noCredentialsFileLeavesFieldsEmpty()
{
    TestHome home;
    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form1.checkForUpdate();
    form1.prepareLogin();
    QVERIFY(form2.idEdit->text().isEmpty());
    QVERIFY(form2.passwordEdit->text().isEmpty());
    QVERIFY(!form2.rememberCheck->isChecked());
}

void TstStartup::writersReportAFolderThatTakesNoFile_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("read-only") << false;
    QTest::newRow("full") << true;
}

// A write that did not reach the disk whole is a failure, and the earlier
// file stays as it was (a full disk once left an empty file, reported as written).
void TstStartup::writersReportAFolderThatTakesNoFile()
{
    QFETCH(bool, full);
    TestHome home;
    SmallDisk disk;
    // The small disk has to be in place before the first write, so that the earlier files and the
    // failing writes land on the same disk.
    if (full && !disk.mount(home.installFolder(), 64))
        QSKIP(qPrintable(disk.why()));
    // These two writes must succeed. They leave the values 2, kim and old, which the failed writes
    // further down may not disturb.
    QVERIFY(installfiles::writeLastAcademy(home.installFolder(), QStringLiteral("2")));
    QVERIFY(installfiles::writeCredentials(home.installFolder(), QStringLiteral("kim"), QStringLiteral("old")));
    if (full)
        QVERIFY(disk.fill());
    else if (!disk.makeReadOnly(home.installFolder()))
        QSKIP(qPrintable(disk.why()));

    QVERIFY(!installfiles::writeLastAcademy(home.installFolder(), QStringLiteral("4")));
    QVERIFY(!installfiles::writeCredentials(home.installFolder(), QStringLiteral("lee"), QStringLiteral("new")));
    QVERIFY(!installfiles::writeWhole(installfiles::filePath(home.installFolder(), "merrowindstu.ver"), "2.0"));
    QCOMPARE(installfiles::readLastAcademy(home.installFolder()), 2);
    const auto saved = installfiles::readCredentials(home.installFolder());
    QVERIFY(saved);
    QCOMPARE(saved->id, QStringLiteral("kim"));
    QCOMPARE(saved->password, QStringLiteral("old"));
    // This file had no earlier version, so its failed write must leave no file at all. The count
    // after it expects academy and conf alone when read-only, and one entry more on the full disk.
    QVERIFY(!QFile::exists(installfiles::filePath(home.installFolder(), "merrowindstu.ver")));
    // Nothing half-written is left beside them.
    QCOMPARE(QDir(home.installFolder()).entryList(QDir::Files | QDir::Hidden).size(), full ? 3 : 2);
}

void TstStartup::unreadableSettingsAreNamed_data()
{
    QTest::addColumn<QString>("folder"); // "install" or "system"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("how"); // "folder" in its place, or "no permission"

    // Two folders, two file names and two ways to be unreadable give eight rows, such as "install
    // update_domain, folder".
    for (const char* folder : {"install", "system"}) {
        for (const char* name : {"deployment.ini", "update_domain"}) {
            for (const char* how : {"folder", "no permission"}) {
                QTest::addRow("%s %s, %s", folder, name, how)
                    << QString::fromLatin1(folder) << QString::fromLatin1(name) << QString::fromLatin1(how);
            }
        }
    }
    // With an empty name nothing is put in the way, so this row checks that an ordinary start
    // shows no message.
    QTest::newRow("readable") << QStringLiteral("install") << QString() << QString();
}

void TstStartup::unreadableSettingsAreNamed()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, how);
    TestHome home;
    const QString etc = home.path() + "/etc";
    QVERIFY(QDir().mkpath(etc + "/merrowindstu"));
    // Points the system-wide settings at the test's own folder; it must be set before
    // checkForUpdate() and prepareLogin() look for them.
    qputenv("MW_SYSCONF_DIR", etc.toLocal8Bit());
    // The shipped file's advice: readable by the students' group alone.
    const QString path = (folder == "install" ? home.installFolder() : etc + "/merrowindstu") + "/" + name;
    // A folder under the file's name cannot be read as a file by anyone, root included, so these
    // rows work where permission bits do not.
    if (how == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (how == "no permission") {
#ifdef Q_OS_WIN
        QSKIP("a file's permission bits keep nobody from reading it on Windows; the folder rows stand for it");
#else
        if (geteuid() == 0)
            QSKIP("root reads every file; the folder rows stand for it");
#endif
        // The content goes in first, because afterwards the owner keeps the write bit only and
        // reading fails for want of permission, not for bad content.
        QVERIFY(installfiles::writeWhole(path, "[branches]\nbranch1=a\n"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    FakeDialogs dialogs;
    MainWindow form1;
    LoginWindow form2;
    form1.loginWindow = &form2;
    form1.checkForUpdate();
    form1.prepareLogin();
    // Taken back before the checks: a failed QCOMPARE returns from the function at once and would
    // leave the variable set for the tests that follow.
    qunsetenv("MW_SYSCONF_DIR");

    if (name.isEmpty()) {
        QVERIFY(dialogs.messages.isEmpty());
        return;
    }
    // Both start-up steps have run by now, yet the unreadable file may be reported only once.
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.at(0).kind, Dialogs::Kind::Error);
    QCOMPARE(dialogs.messages.at(0).text,
             QStringLiteral("설정 파일을 읽을 수 없습니다: %1\n관리자에게 이 파일의 읽기 권한을 요청해주세요.")
                 .arg(QDir::toNativeSeparators(path)));
}

void TstStartup::secondCopyIsRefusedOnce()
{
    // A running program whose executable name holds ours with a prefix counts
    // as a copy: with this test process that makes two. The program copied
    // waits: sleep, or on Windows findstr reading its standard input.
    QTemporaryDir dir;
    // Taken from the running test, so that this process itself is one of the matches. If it were
    // called tst_startup, the second program would be xtst_startup, which contains that name.
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString copy = dir.filePath(QStringLiteral("x") + own);
#ifdef Q_OS_WIN
    const QString waiter = qEnvironmentVariable("SystemRoot") + QStringLiteral("/System32/findstr.exe");
    const QStringList waiterArguments{QStringLiteral("x")};
#else
    const QString waiter = QStringLiteral("/bin/sleep");
    const QStringList waiterArguments{QStringLiteral("30")};
#endif
    QVERIFY(QFile::copy(waiter, copy));
    QProcess other;
    other.start(copy, waiterArguments);
    QVERIFY(other.waitForStarted());

    FakeDialogs dialogs;
    MainWindow form1;
    // The name to look for comes from the login context and has to be set before
    // quitIfAlreadyRunning() is called.
    loginContext().exeName = own;
    form1.quitIfAlreadyRunning();
    // The other program is needed only during the call above, and is ended before the checks
    // because a failing one leaves the function early.
    other.kill();
    other.waitForFinished();

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.at(0).kind, Dialogs::Kind::Error);
    QCOMPARE(dialogs.messages.at(0).text, QStringLiteral("중복접속은 허용되지 않습니다."));
    // Only the request to quit is recorded, so the test process lives on to check it.
    QVERIFY(form1.quitRequested());
}

// The counterpart to secondCopyIsRefusedOnce(): the name matches this process, which must not
// count itself as a second copy.
void TstStartup::singleCopyRunsQuietly()
{
    FakeDialogs dialogs;
    MainWindow form1;
    loginContext().exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    form1.quitIfAlreadyRunning();
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(!form1.quitRequested());
}

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
