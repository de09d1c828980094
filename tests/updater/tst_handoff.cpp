// The hand-off between the main program and the updater when the install
// folder takes no file: the main program's real start-up, the real updater
// window and the real update service, one after another in the order the
// processes would run (the start-up, the updater it hands over to, the start
// of the program that the updater starts). The environment of this process
// stands for the one each of them passes on to the next.

#include "fakes.h"
#include "mainfixture.h"
#include "smalldisk.h"
#include "updateservice.h"

#include "app/mainwindow.h"
#include "app/startupchecks.h"
#include "core/platform/platform.h"
#include "core/update/updatelock.h"
#include "gui/login/loginwindow.h"
#include "updater/updaterwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QSettings>
#include <QtTest>

namespace {
const QString kMarker = QStringLiteral("--h4nd0ff--");
const QByteArray kOld = "#!/bin/sh\nexit 0\n";

// The update service of this machine announcing 2.0 (its bytes received go to
// record, when named), and the home's install folder at 1.0 naming it.
bool announceNewVersion(const mainfixture::TestHome& home, UpdateService& updateService, const QString& record = {})
{
    const QString install = home.installFolder();
    const QString service = home.path() + "/service";
    UpdateService::Options o;
    o.root = service;
    o.marker = kMarker;
    o.record = record;
    if (!writeFile(service + "/merrowindstu/merrowindstu.ver", "2.0") || !updateService.start(o, home.path() + "/port")
        || !writeFile(install + "/update_domain", "127.0.0.1") || !writeFile(install + "/merrowindstu.ver", "1.0"))
        return false;
    QSettings s(install + "/deployment.ini", QSettings::IniFormat);
    s.setValue("update/port", updateService.port());
    s.setValue("update/request_marker", kMarker);
    s.sync();
    return s.status() == QSettings::NoError;
}
// A start of the program as main() makes it, up to its single-instance
// rule: the start-up questions begun before the windows are built.
struct ProgramStart {
    static std::unique_ptr<StartupChecks> begun(const QString& exeName)
    {
        auto checks = std::make_unique<StartupChecks>();
        checks->begin(exeName, true);
        return checks;
    }

    explicit ProgramStart(const QString& exeName) : checks(begun(exeName))
    {
        form1.loginWindow = &form2;
        form1.useStartupChecks(std::move(checks));
        loginContext().exeName = exeName;
        form1.quitIfAlreadyRunning();
    }

    std::unique_ptr<StartupChecks> checks;
    ::MainWindow form1;
    LoginWindow form2;
};

} // namespace

class TestHandOff : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("MW_UPDATE_UNRECORDED"); }

    // One failed update, then the login window; never a loop.
    void unwritableInstallFolderEndsAtTheLogin_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("read-only") << false;
        QTest::newRow("full") << true;
    }

    void unwritableInstallFolderEndsAtTheLogin()
    {
        QFETCH(bool, full);
        qputenv("MW_SECOND_MS", "10");
        mainfixture::TestHome home;
        FakeDialogs dialogs;
        FakeShell shell;
        const QString install = home.installFolder();
        const QString service = home.path() + "/service";

        // The service announces 2.0 and serves a validly signed program.
        const QString secret = home.path() + "/secret.key";
        const QByteArray publicKey = ReleaseTool::keygen(secret);
        QVERIFY(writeFile(home.path() + "/new.bin", "#!/bin/sh\necho 'merrowindstu 2.0'\n"));
        QVERIFY(writeFile(service + "/merrowindstu/merrowindstu.ver", "2.0"));
        QVERIFY(ReleaseTool::sign(secret, home.path() + "/new.bin", service + "/merrowindstu/merrowindstu.exe"));
        UpdateService updateService;
        UpdateService::Options o;
        o.root = service;
        o.marker = kMarker;
        QVERIFY(updateService.start(o, home.path() + "/port"));

        SmallDisk disk;
        if (full && !disk.mount(install, 64))
            QSKIP(qPrintable(disk.why()));
        QVERIFY(writeFile(install + "/update_domain", "127.0.0.1"));
        QVERIFY(writeFile(install + "/merrowindstu", kOld));
        QVERIFY(writeFile(install + "/merrowindstu.ver", "1.0"));
        {
            QSettings s(install + "/deployment.ini", QSettings::IniFormat);
            s.setValue("update/port", updateService.port());
            s.setValue("update/request_marker", kMarker);
            s.setValue("update/public_key", QString::fromLatin1(publicKey));
        }
        if (full)
            QVERIFY(disk.fill());
        else if (!disk.makeReadOnly(install))
            QSKIP(qPrintable(disk.why()));

        // The student starts the program: the new version cannot be recorded,
        // the program hands over once.
        {
            ::MainWindow form1;
            LoginWindow form2;
            form1.loginWindow = &form2;
            QVERIFY(form1.checkForUpdate());
            QVERIFY(form1.quitRequested());
        }
        QCOMPARE(shell.opened.size(), 1);
        QCOMPARE(shell.opened[0].target, install + "/update");
        QCOMPARE(shell.opened[0].arguments, QStringList{"merrowindstu|merrowindstu|"});

        // The updater cannot write either: it says so and starts the old program.
        {
            updater::UpdaterWindow updaterWindow({"merrowindstu|merrowindstu|"});
            QSignalSpy closed(&updaterWindow, &updater::UpdaterWindow::closed);
            updaterWindow.show();
            QVERIFY(closed.wait(30000));
        }
        // (Not even its lock file goes in.)
        const QString writeError = QStringLiteral("파일 쓰기 오류입니다. ");
        QCOMPARE(dialogs.texts(), QStringList{writeError});
        QCOMPARE(shell.opened.size(), 2);
        QCOMPARE(shell.opened[1].target, install + "/merrowindstu");
        QCOMPARE(readFile(install + "/merrowindstu"), kOld);

        // The program started by the updater goes on to the login window; so
        // does every further start of this chain.
        for (int start = 0; start < 2; ++start) {
            ::MainWindow form1;
            LoginWindow form2;
            form1.loginWindow = &form2;
            form2.show();
            QVERIFY(!form1.checkForUpdate());
            form1.prepareLogin();
            QVERIFY(!form1.quitRequested());
            QVERIFY(form2.isVisible());
            QCOMPARE(form2.academyCombo->count(), 6);
            QVERIFY(!form1.isEnabled());
        }
        QCOMPARE(shell.opened.size(), 2);
        QCOMPARE(dialogs.texts(), QStringList{writeError});
        QCOMPARE(readFile(install + "/merrowindstu.ver"), QByteArray("1.0"));
    }

    // An updater that cannot be started (missing, not executable) takes no
    // start from the student: the program goes on to its login window,
    // whether the announced version could be recorded or not.
    void updaterThatDoesNotStartLeavesTheLogin_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("version recorded") << false;
        QTest::newRow("install folder read-only") << true;
    }

    void updaterThatDoesNotStartLeavesTheLogin()
    {
        QFETCH(bool, readOnly);
        mainfixture::TestHome home;
        FakeDialogs dialogs;
        FakeShell shell;
        shell.result = false;
        const QString install = home.installFolder();
        UpdateService updateService;
        QVERIFY(announceNewVersion(home, updateService));
        SmallDisk disk;
        if (readOnly && !disk.makeReadOnly(install))
            QSKIP(qPrintable(disk.why()));
        for (int start = 0; start < 2; ++start) {
            ::MainWindow form1;
            LoginWindow form2;
            form1.loginWindow = &form2;
            form2.show();
            QVERIFY(!form1.checkForUpdate());
            form1.prepareLogin();
            QVERIFY(!form1.quitRequested());
            QVERIFY(form2.isVisible());
            qunsetenv("MW_UPDATE_UNRECORDED"); // every start by the student is a chain of its own
        }
        QCOMPARE(shell.opened.size(), readOnly ? 2 : 1);
        QCOMPARE(shell.opened[0].target, install + "/update");
        QCOMPARE(readFile(install + "/merrowindstu.ver"), QByteArray(readOnly ? "1.0" : "2.0"));
    }

    // The questions begun before the windows are built give the start the
    // student has always seen: with another copy running, the message first
    // and only then the one version query; as the only copy, the query (asked
    // beside the building) and the hand-off. The service hears one query a start.
    void earlyQuestionsKeepTheStartsOrder_data()
    {
        QTest::addColumn<bool>("otherCopy");
        QTest::newRow("only copy") << false;
        QTest::newRow("another copy runs") << true;
    }

    void earlyQuestionsKeepTheStartsOrder()
    {
        QFETCH(bool, otherCopy);
        mainfixture::TestHome home;
        FakeDialogs dialogs;
        FakeShell shell;
        const QString install = home.installFolder();
        const QString record = home.path() + "/record";
        UpdateService updateService;
        QVERIFY(announceNewVersion(home, updateService, record));
        const QString exeName = QStringLiteral("merrowindstu");
        std::unique_ptr<platform::InstanceClaim> other;
        if (otherCopy)
            other = std::make_unique<platform::InstanceClaim>(exeName);

        ProgramStart start(exeName);
        ::MainWindow& form1 = start.form1;
        QCOMPARE(dialogs.texts(),
                 otherCopy ? QStringList{QStringLiteral("중복접속은 허용되지 않습니다.")} : QStringList{});
        // Not asked beside the building when another copy runs.
        if (otherCopy)
            QVERIFY(UpdateService::recorded(record, 1).isEmpty());
        QVERIFY(form1.checkForUpdate());
        QVERIFY(form1.quitRequested());
        QCOMPARE(shell.opened.size(), 1);
        QCOMPARE(shell.opened[0].target, install + "/update");
        QCOMPARE(readFile(install + "/merrowindstu.ver"), QByteArray("2.0"));
        QVERIFY(!UpdateService::recordedWhenEnded(record, 1).isEmpty());
        QVERIFY(UpdateService::recorded(record, 2).isEmpty());
    }

    // A copy started while an updater works in the install folder (downloads,
    // installs, waits for the new program's window) does not reach the login:
    // it says that the update runs and leaves the start to the updater, which
    // starts the program when it is done. A program's own start that holds
    // the folder for its tidying is no update.
    void startDuringAnUpdateLeavesToTheUpdater_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("an updater holds the folder") << "updater" << true;
        QTest::newRow("a program's start holds it") << "program" << false;
        QTest::newRow("nobody holds it") << "" << false;
    }

    void startDuringAnUpdateLeavesToTheUpdater()
    {
        QFETCH(QString, holder);
        QFETCH(bool, leaves);
        mainfixture::TestHome home;
        FakeDialogs dialogs;
        FakeShell shell;
        const QString install = home.installFolder();
        std::unique_ptr<platform::FileHold> lock;
        if (!holder.isEmpty()) {
            updatelock::Outcome outcome = updatelock::Outcome::Unwritable;
            lock = updatelock::acquire(install, &outcome,
                                       holder == "updater" ? updatelock::Holder::Updater : updatelock::Holder::Program);
            QVERIFY(lock);
        }
        const QString exeName = QStringLiteral("merrowindstu");
        ProgramStart start(exeName);
        ::MainWindow& form1 = start.form1;
        QCOMPARE(form1.quitRequested(), leaves);
        QCOMPARE(dialogs.texts(), leaves ? QStringList{::MainWindow::updateRunningText()} : QStringList{});
        QVERIFY(shell.opened.isEmpty());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHandOff t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_handoff.moc"
