// The connect rules of both windows' FTP clients and the login probe,
// against the academy's FTP server and its faulty variants.

#include "app/coremessages.h"
#include "fakes.h"
#include "rawftppeer.h"
#include "transferfixture.h"

#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/mainfollowups.h"
#include "gui/widgets/progresspanel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace transferfixture;

namespace {

// Drives MainFtpSession and MessageFtp against local servers that are started with a named fault,
// and checks the result together with the time taken, the commands the server recorded and the
// messages FakeDialogs collected. connectWithRetries() has three outcomes that the tests keep
// apart: true, an FtpError thrown without a retry, and false after five attempts with the text
// below shown once. Elapsed time serves as evidence because a retry costs two seconds. The length
// of a second, the scale of the time limits and the deployment settings are shared by the whole
// process, so a test that changes them affects the ones after it unless they are put back.
const QString kGaveUp = QStringLiteral("FTP 접속에러입니다.잠시후에 다시 시도해주세요.");

// Counts how often a widget is shown.
class ShowCounter : public QObject {
public:
    int shown = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        // False passes the event on, so counting does not change how the widget behaves.
        return false;
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() before each test
// and before each data row; a slot ending in _data fills the table for the test of the same name.
class TstConnect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openConnectionOnlyConfirmsDirectory();
    void multiLineRepliesConnectAtOnce();
    void endsAtOnceWithoutMessage_data();
    void endsAtOnceWithoutMessage();
    void silentServerEndsAtItsTimeLimit_data();
    void silentServerEndsAtItsTimeLimit();
    void droppedConnectionIsRenewed();
    void fiveFailedAttempts();
    void serverWithoutRequiredTls();
    void fiveFailedAttemptsFromWorkerInRealSeconds();
    void loginProbe_data();
    void loginProbe();
    void messageBoxKeepsDefaultAccount();
    void messageBoxReconnectsOnce();
    void disconnect();
};

void TstConnect::init()
{
    // Tests below shorten the second to 20 or 50 ms. Without this the value would carry over into
    // tests that measure real seconds.
    qunsetenv("MW_SECOND_MS");
    resetLoginContext();
}

void TstConnect::openConnectionOnlyConfirmsDirectory()
{
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    useServer(ftp.client, server.port());
    ftp.client.connectToServer();
    // The login has already been recorded; counting from here leaves just what
    // connectWithRetries() itself sends.
    const int before = server.recorded().size();

    QVERIFY(ftp.connectWithRetries());
    // A lone PWD proves that the open connection was kept: a renewed one would show a USER as
    // well.
    QCOMPARE(server.recorded().mid(before), QStringList{QStringLiteral("PWD")});
}

void TstConnect::multiLineRepliesConnectAtOnce()
{
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("multiline")}), qPrintable(server.error()));
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    useServer(ftp.client, server.port());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(ftp.connectWithRetries());
    // A failed first attempt would add a wait of two real seconds, so 1500 ms cannot hold a retry.
    QVERIFY(timer.elapsed() < 1500); // the first attempt, no wait
    QCOMPARE(countCommands(server.recorded(), "USER"), 1);
    QVERIFY(dialogs.messages.isEmpty());
}

void TstConnect::endsAtOnceWithoutMessage_data()
{
    QTest::addColumn<QString>("fault");
    // An empty fault means that the test does not start its server and uses a dead port instead.
    QTest::newRow("nothing listens") << QString();
    QTest::newRow("login refused") << QStringLiteral("refuse-login");
    // The attempt's second connect finds the connection still open.
    QTest::newRow("directory without quotes") << QStringLiteral("pwd-unquoted");
}

void TstConnect::endsAtOnceWithoutMessage()
{
    QFETCH(QString, fault);
    FakeDialogs dialogs;
    FtpTestServer server;
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    if (fault.isEmpty()) {
        useServer(ftp.client, deadPort());
    } else {
        QVERIFY2(server.start({fault}), qPrintable(server.error()));
        useServer(ftp.client, server.port());
    }
    // connectGaveUp belongs to the end of the five attempts; an error that is thrown at once must
    // not send it.
    QSignalSpy gaveUp(&ftp, &MainFtpSession::connectGaveUp);

    // Real seconds: a single 2-second wait would show.
    QElapsedTimer timer;
    timer.start();
    // The exception is the point: returning false would mean that the attempts had been used up.
    QVERIFY_THROWS_EXCEPTION(FtpError, ftp.connectWithRetries());
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(gaveUp.count(), 0);
}

void TstConnect::silentServerEndsAtItsTimeLimit_data()
{
    // Empty: the academy's server that takes connections and never greets;
    // otherwise a raw peer that greets without ever finishing.
    QTest::addColumn<QString>("peerMode");
    QTest::addColumn<bool>("waitsForLimit");
    QTest::newRow("never greets") << QString() << true;
    QTest::newRow("repeats 120 without end") << QStringLiteral("repeat-120") << true;
    // Here the client may give up before the time limit, so the row asks for the upper bound
    // alone.
    QTest::newRow("continuation lines without end") << QStringLiteral("endless-continuation") << false;
}

void TstConnect::silentServerEndsAtItsTimeLimit()
{
    QFETCH(QString, peerMode);
    QFETCH(bool, waitsForLimit);
    // The limits shortened a hundredfold: 150 ms to connect, 300 ms for a reply.
    qputenv("MW_FTP_TIMEOUT_SCALE", "0.01");
    FakeDialogs dialogs;
    FtpTestServer server;
    RawFtpPeer peer;
    // Only one of the two peers is started; the port chosen below must follow the same condition.
    if (peerMode.isEmpty())
        QVERIFY2(server.start({QStringLiteral("silent")}), qPrintable(server.error()));
    else
        QVERIFY2(peer.start(peerMode, 0.05), qPrintable(peer.error()));
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    // The scale has to be set while the session is built and is removed before connecting: the
    // test relies on the client having taken its limits at construction.
    qunsetenv("MW_FTP_TIMEOUT_SCALE");
    useServer(ftp.client, peerMode.isEmpty() ? server.port() : peer.port());

    // No greeting within the limit counts as a dropped connection: the
    // attempt's second connect waits out the limit once more and raises.
    // Lines that keep coming do not stretch the limit.
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(FtpError, ftp.connectWithRetries());
    // Two connects of 300 ms each give at least 600 ms. The upper bound of 1900 ms stays below the
    // two-second pause, so a retry would be noticed.
    if (waitsForLimit)
        QVERIFY(timer.elapsed() >= 2 * 300);
    QVERIFY2(timer.elapsed() < 1900, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!ftp.client.isConnected());
    QVERIFY(dialogs.messages.isEmpty());
}

void TstConnect::droppedConnectionIsRenewed()
{
    // A second lasts 20 ms here, so a pause of two seconds would cost 40 ms.
    qputenv("MW_SECOND_MS", "20");
    FakeDialogs dialogs;
    FtpTestServer server;
    // With this fault the server closes the control connection after an upload, which leaves the
    // client with a connection that is dead but was not closed by itself.
    QVERIFY2(server.start({QStringLiteral("drop-after-stor")}), qPrintable(server.error()));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("a.wav"), sampleBytes(5000)));
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    useServer(ftp.client, server.port());

    QVERIFY(ftp.connectWithRetries());
    ftp.client.setBinary();
    ftp.client.store(local.filePath("a.wav"), QStringLiteral("/a.wav"));
    // The server has closed the control connection; the next connect renews it.
    QVERIFY(ftp.connectWithRetries());
    // The transfer type belongs to the login, so it has to be set again after the renewal.
    ftp.client.setBinary();
    ftp.client.store(local.filePath("a.wav"), QStringLiteral("/b.wav"));

    // One login for each file: the second connect must have noticed the drop and logged in again,
    // once.
    QCOMPARE(countCommands(server.recorded(), "USER"), 2);
    QCOMPARE(readFile(server.path("b.wav")), sampleBytes(5000));
    QVERIFY(dialogs.messages.isEmpty());
}

void TstConnect::fiveFailedAttempts()
{
    qputenv("MW_SECOND_MS", "50");
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("drop-after-login")}), qPrintable(server.error()));
    MainFtpSession ftp;
    useServer(ftp.client, server.port());
    QSignalSpy gaveUp(&ftp, &MainFtpSession::connectGaveUp);
    coremessages::speakFor(ftp);
    // -1 stands for no message shown. The count is taken at the moment of the message, because
    // afterwards it would be 1 in either order.
    int gaveUpWhenShown = -1;
    dialogs.onShow = [&](const FakeDialogs::Shown&) { gaveUpWhenShown = gaveUp.count(); };

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ftp.connectWithRetries());
    // Five waits of two (shortened) seconds, the last one after the fifth attempt.
    QVERIFY(timer.elapsed() >= 5 * 2 * 50);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(dialogs.messages.first().text, kGaveUp);
    QCOMPARE(gaveUpWhenShown, 1); // the save picture is enabled before the message
    // Each of the five attempts got as far as asking for the directory, and none asked twice.
    QCOMPARE(countCommands(server.recorded(), "PWD"), 5);
}

// TLS required and a server that has none: one attempt, refused before the
// user's name, and one message naming the server; no retry.
void TstConnect::serverWithoutRequiredTls()
{
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    MainFtpSession ftp;
    useServer(ftp.client, server.port());
    // Set before the first connect, since the decision for or against TLS falls ahead of the
    // login.
    ftp.client.setTls({TlsMode::Required, QString()});
    QSignalSpy gaveUp(&ftp, &MainFtpSession::connectGaveUp);
    coremessages::speakFor(ftp);

    // Caught by hand because the error itself is examined: isInsecure() tells a refusal for lack
    // of TLS from an ordinary connection failure.
    try {
        ftp.connectWithRetries();
        QFAIL("connected without TLS");
    } catch (const FtpError& e) {
        QVERIFY(e.isInsecure());
    }
    QCOMPARE(gaveUp.count(), 0);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(dialogs.messages.first().text,
             coremessages::tlsRefusedText(QStringLiteral("FTP"), QStringLiteral("127.0.0.1")));
    // Checked apart from the full text, which comes from the same function as the message and
    // would match even if the host were left out of both.
    QVERIFY(dialogs.messages.first().text.contains(QLatin1String("127.0.0.1")));
    QCOMPARE(countCommands(server.recorded(), "AUTH"), 1);
    // AUTH was tried once and no user name followed, so nothing of the account crossed the plain
    // connection.
    QCOMPARE(countCommands(server.recorded(), "USER"), 0);
}

void TstConnect::fiveFailedAttemptsFromWorkerInRealSeconds()
{
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("drop-after-login")}), qPrintable(server.error()));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("rec.wav"), sampleBytes(3000)));

    MainFtpSession ftp;
    useServer(ftp.client, server.port());
    // The lambda drops the result of connectWithRetries(), so giving up is not reported to the
    // queue through it; the job must still end with jobEnded.
    TransferQueue queue(ftp.client, [&ftp] { ftp.connectWithRetries(); });
    CoreThread core;
    QObject receiver;
    bool workerWaitsForMessage = false;
    // What happened in which order: the messages shown and the end of the
    // upload's follow-up (the save page shows its message then).
    QStringList events;
    dialogs.onShow = [&](const FakeDialogs::Shown& s) {
        events << s.text;
        // Read while the message is on show: a queue still running at this moment means that the
        // worker is held until the message is closed.
        if (s.text == kGaveUp)
            workerWaitsForMessage = queue.isRunning();
    };
    // Raised in two places, by connectGaveUp and by the end of the upload, and expected to reach
    // 2.
    int saveEnabled = 0;
    QList<usecases::RecordingStored> outcomes;
    MainFollowUps followUps;
    followUps.uploadEnded = [&](const TransferJob&, const usecases::RecordingStored& outcome) {
        ++saveEnabled;
        outcomes << outcome;
        events << QStringLiteral("upload ended");
    };
    coremessages::speakFor(core);
    coremessages::speakFor(followUps);
    // The test object is the context of the connection and lives in the main thread, so a signal
    // sent by the worker is queued and handled there. The counters and lists need no lock for that
    // reason.
    connect(&queue, &TransferQueue::jobEnded, this, [&] { mainJobEnded(queue, ftp, core, &receiver, followUps); });
    connect(&ftp, &MainFtpSession::connectGaveUp, this, [&] { ++saveEnabled; });
    coremessages::speakFor(ftp);

    QElapsedTimer timer;
    timer.start();
    TransferJob job;
    job.kind = JobKind::DataUp;
    job.localPath = local.filePath("rec.wav");
    job.remotePath = QStringLiteral("/public_html/academy_2/appstu/rec.wav");
    job.sizeKb = QStringLiteral("2");
    job.displayName = QStringLiteral("rec.wav");
    queue.start({job});
    // Created after the start, which is early enough because the job cannot end before its ten
    // seconds of waiting are over.
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    QVERIFY(ended.wait(30000));

    // Five attempts with two real seconds after each make 10000 ms; init() has removed any
    // shortened second.
    QVERIFY2(timer.elapsed() >= 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(workerWaitsForMessage);
    // jobEnded is not the end of the work: the follow-up still has to run, and this keeps handling
    // events until the queue is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 30000);
    // First the connection message, then the end of the upload: not there,
    // so no record.
    QCOMPARE(events, (QStringList{kGaveUp, QStringLiteral("upload ended")}));
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes.at(0).arrived);
    QVERIFY(!outcomes.at(0).stored);
    // A recording that did not arrive must stay on the local disk, as it may be the sole copy.
    QVERIFY(QFile::exists(local.filePath("rec.wav")));
    QCOMPARE(saveEnabled, 2); // by the connect rule and by the completion
}

void TstConnect::loginProbe_data()
{
    QTest::addColumn<QString>("server"); // "none": nothing listens
    QTest::addColumn<bool>("passiveBefore");
    QTest::addColumn<QString>("diag");
    // A failed probe leaves the client in active mode even if it began passive; a successful one
    // keeps the mode it found.
    QTest::addColumn<bool>("passiveAfter");

    QTest::newRow("good server") << QString() << true << "FTP SUC" << true;
    QTest::newRow("good server, active already (m_ftp 0)") << QString() << false << "FTP SUC" << false;
    // The probe must succeed although the address in the PASV reply is not the server's.
    QTest::newRow("PASV names a foreign address") << "pasv-foreign-address" << true << "FTP SUC" << true;
    QTest::newRow("login refused") << "refuse-login" << true << "FTP FAIL" << false;
    QTest::newRow("nothing listens") << "none" << true << "FTP FAIL" << false;
    QTest::newRow("connection breaks after login") << "drop-after-login" << true << "FTP FAIL" << false;
}

void TstConnect::loginProbe()
{
    QFETCH(QString, server);
    QFETCH(bool, passiveBefore);
    QFETCH(QString, diag);
    QFETCH(bool, passiveAfter);

    FakeDialogs dialogs;
    FtpTestServer ftpServer;
    quint16 port = 0;
    // The server object exists in this case too but stays unstarted, so nothing may be expected of
    // its record.
    if (server == QLatin1String("none")) {
        port = deadPort();
    } else {
        QVERIFY2(ftpServer.start(server.isEmpty() ? QStringList() : QStringList{server}),
                 qPrintable(ftpServer.error()));
        port = ftpServer.port();
    }
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    useServer(ftp.client, port);
    ftp.client.setPassive(passiveBefore);

    // No queue runs: the probe's listing leaves the progress panel alone.
    TransferQueue queue(ftp.client, [] {});
    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(queue);
    // Hidden before the filter is installed, so that a count above zero can come only from what
    // follows.
    panel.hide();
    ShowCounter shows;
    panel.installEventFilter(&shows);

    const QString said = ftp.probeAtLogin();
    QTest::qWait(50); // the queued progress events

    QCOMPARE(said, diag);
    QCOMPARE(ftp.client.isPassive(), passiveAfter);
    QVERIFY(!ftp.client.isConnected());
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(shows.shown, 0);
    // Limited to the rows in which the listing succeeds. Exactly one LIST also shows that the
    // foreign address was dealt with without a second try.
    if (server.isEmpty() || server == QLatin1String("pasv-foreign-address"))
        QCOMPARE(countCommands(ftpServer.recorded(), "LIST"), 1);
}

void TstConnect::messageBoxKeepsDefaultAccount()
{
    FtpTestServer defaultServer;
    FtpTestServer profileServer;
    QVERIFY2(defaultServer.start(), qPrintable(defaultServer.error()));
    QVERIFY2(profileServer.start(), qPrintable(profileServer.error()));
    DeploymentSettings d;
    d.defaultFtp = {
        QStringLiteral("127.0.0.1"), defaultServer.port(), FtpTestServer::User, FtpTestServer::Password, {}};
    d.profileA.ftpHost = QStringLiteral("127.0.0.1");
    d.profileA.ftpPort = profileServer.port();
    d.profileA.ftpUser = FtpTestServer::User;
    d.profileA.ftpPassword = FtpTestServer::Password;
    // Must precede applyDefaultAccount() and the message box's connect, which take the default
    // account from these settings.
    setDeployment(d);

    MainFtpSession main;
    coremessages::speakFor(main);
    main.applyDefaultAccount();
    MessageFtp box;
    // A login with profile A changes the main window's client only.
    main.applyProfile(deployment().profileForBranch(1));
    // Connected after the main client has changed to the profile, so a shared account would send
    // the box to the wrong server.
    box.connectOrRenew();
    QVERIFY(main.connectWithRetries());

    // One login on each server: neither client visited the other's.
    QCOMPARE(countCommands(defaultServer.recorded(), "USER"), 1);
    QCOMPARE(countCommands(profileServer.recorded(), "USER"), 1);
    QCOMPARE(box.client.port(), defaultServer.port());
    QCOMPARE(main.client.port(), profileServer.port());
    QVERIFY(box.client.isPassive());
    // The settings outlive the test; the defaults are put back so that later tests do not find the
    // ports of servers that are gone.
    setDeployment(DeploymentSettings());
}

void TstConnect::messageBoxReconnectsOnce()
{
    qputenv("MW_SECOND_MS", "20");
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("drop-after-stor")}), qPrintable(server.error()));
    DeploymentSettings d;
    d.defaultFtp = {QStringLiteral("127.0.0.1"), server.port(), FtpTestServer::User, FtpTestServer::Password, {}};
    setDeployment(d);
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("m.hwp"), sampleBytes(2000)));

    MessageFtp box;
    box.connectOrRenew();
    box.client.setBinary();
    box.client.store(local.filePath("m.hwp"), QStringLiteral("/m.hwp"));
    box.connectOrRenew(); // the dropped connection: disconnect, a second's pause, connect
    QVERIFY(box.client.isConnected());
    // The first login and one renewal; a further attempt would make it 3.
    QCOMPARE(countCommands(server.recorded(), "USER"), 2);

    // Nothing to reach: the error leaves connectOrRenew for its worker.
    box.client.close();
    // The box is the same as before, so connectOrRenew() has to read the settings anew. With the
    // old port it would reach the server, which is still running, and throw nothing.
    d.defaultFtp.port = deadPort();
    setDeployment(d);
    QVERIFY_THROWS_EXCEPTION(FtpError, box.connectOrRenew());
    setDeployment(DeploymentSettings());
}

void TstConnect::disconnect()
{
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    MainFtpSession ftp;
    coremessages::speakFor(ftp);
    useServer(ftp.client, server.port());
    ftp.disconnectFromServer(); // not connected: nothing happens
    // Without a connection not even a QUIT may go out, and no connection may be opened to send
    // one.
    QVERIFY(server.recorded().isEmpty());

    ftp.client.connectToServer();
    ftp.disconnectFromServer();
    QVERIFY(!ftp.client.isConnected());
    const QStringList recorded = server.recorded();
    // The last two commands in this order: a running transfer is called off first, then the
    // session is ended.
    QCOMPARE(recorded.mid(recorded.size() - 2), (QStringList{QStringLiteral("ABOR"), QStringLiteral("QUIT")}));
}

// The variant with a GUI application, which the ProgressPanel widget in loginProbe() needs.
QTEST_MAIN(TstConnect)
#include "tst_connect.moc"
