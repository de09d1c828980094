// The failure log: what a login, an upload and a message that fail leave in
// it (time, version, action, the server's answer, never a secret), its
// rotation, and the cleaning of what goes in.

#include "academy.h"
#include "academyfixture.h"
#include "fakes.h"
#include "ftptestserver.h"

#include "app/coremessages.h"
#include "core/db/database.h"
#include "core/faillog.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferworker.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"
#include "core/usecases/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Provokes real failures through an FTP session and the core thread and reads the log they leave,
// then calls faillog::append() and faillog::cleaned() directly on prepared input. The first test
// needs the academy's database and starts its own FTP server; the others need no server. Where the
// log's own path is used, a TestHome is created before faillog::path() is asked, and a FakeDialogs
// stands ready before a message can be shown. Expected lines are built in the log's format of four
// fields with tabs between them: time, version, action and answer.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Builds one line as the log stores it. The version and the action are fixed, so rows differ only
// in the time, which decides on pruning, and in the text, which decides on the size.
QByteArray lineAt(const QDateTime& at, const QString& text)
{
    return (at.toString(Qt::ISODate) + QStringLiteral("\tmerrowindstu 1.0\tsave\t") + text + u'\n').toUtf8();
}

// The file is closed when the helper returns, so the code under test finds all the bytes on disk.
// A failed check leaves only this helper: the test is marked as failed, but its caller goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data supplies the rows for the slot of the same name without that ending, so the two must be
// renamed together.
class TstFailLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void failuresOfTheCoreWithoutSecrets();
    void rotation_data();
    void rotation();
    void cleaned_data();
    void cleaned();
    void unwritableFolderIsNoFailure();
};

// Qt Test calls this before each test function and each data row, so the variable is set before a
// session or a core thread exists.
void TstFailLog::init()
{
    qputenv("MW_SECOND_MS", "20");
}

// Three failures are provoked one after the other into the same log, which is read only once the
// last has ended. Each step waits for its own end, since the work finishes asynchronously.
void TstFailLog::failuresOfTheCoreWithoutSecrets()
{
    const QString dbHost = academyEnv("ACADEMY_DB_HOST");
    const QString dbPort = academyEnv("ACADEMY_DB_PORT");
    const QString dbUser = academyEnv("ACADEMY_DB_USER");
    const QString dbPassword = academyEnv("ACADEMY_DB_PASSWORD");
    if (dbHost.isEmpty() || dbPort.isEmpty() || dbUser.isEmpty())
        QFAIL("the academy is not running (tools/academy/start.sh)");
    academyfixture::TestHome home;
    FakeDialogs dialogs;
    const QString logPath = faillog::path();
    QCOMPARE(logPath, home.installFolder() + QStringLiteral("/log/merrowindstu.log"));

    // These values are unlike anything a server would say by itself, so finding one in the log
    // means that it leaked from the input.
    const QString wrongFtpPassword = QStringLiteral("Wr0ng-ftp-Pa55");
    const QString wrongDbPassword = QStringLiteral("Wr0ng-db-Pa55");
    const QString studentPassword = QStringLiteral("Stud3nt-Pa55");
    const QString messageTitle = QStringLiteral("비밀 제목 Titl3");
    const QString messageText = QStringLiteral("선생님께만 보내는 내용 B0dy-text");

    // An upload on an FTP account with the wrong password.
    {
        FtpTestServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        MainFtpSession ftp;
        coremessages::speakFor(ftp);
        ftp.client.setHost(QStringLiteral("127.0.0.1"));
        ftp.client.setPort(server.port());
        ftp.client.setUser(QString::fromLatin1(FtpTestServer::User));
        ftp.client.setPassword(wrongFtpPassword);
        QTemporaryDir local;
        const QString file = local.filePath(QStringLiteral("rec.wav"));
        // Four bytes are enough: the login is refused before any content could be sent.
        writeBytes(file, "RIFF");
        TransferJob job;
        job.kind = JobKind::DataUp;
        job.localPath = file;
        job.remotePath = QStringLiteral("/public_html1/rec.wav");
        // The worker holds a lambda that refers to ftp, so ftp is declared first and thereby
        // destroyed last.
        MainTransferWorker worker(
            ftp.client, [&ftp] { ftp.connectWithRetries(); }, job);
        worker.start();
        // The wait keeps the event loop running, and the outcome is read only after the worker has
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 30000);
        QVERIFY(!worker.outcome().ok);
    }

    // A login on a database account with the wrong password: the connect
    // rule gives up, the person is told so.
    CoreThread core;
    coremessages::speakFor(core);
    // The database name is not what this step tests: the expected answer is the refusal of the
    // account.
    core.setDatabaseServer(
        {dbHost, dbPort.toInt(), dbUser, wrongDbPassword, QStringLiteral("nosuchdb"), academyDbTls()});
    bool loginDone = false;
    // The work copies its strings by value and turns its result into the int that the second
    // function receives. That int is ignored here, because the log is what counts.
    core.run(
        &core,
        [=](Database& db) {
            return int(usecases::lookUpStudent(db, QStringLiteral("1"), QStringLiteral("kim"), studentPassword).result);
        },
        [&](int) { loginDone = true; });
    QTRY_VERIFY_WITH_TIMEOUT(loginDone, 60000);

    // A message whose table is gone.
    TestDatabase testDb;
    QVERIFY2(testDb.isValid(), qPrintable(testDb.error()));
    // The connection now succeeds and the insert fails, which gives a statement's error in the
    // log, not another failed connect.
    QVERIFY(testDb.exec("drop table mess_list"));
    core.setDatabaseServer({dbHost, dbPort.toInt(), dbUser, dbPassword, testDb.name(), academyDbTls()});
    bool messageDone = false;
    // Starts as true, so that the check below passes only if the callback has reported a failure.
    bool stored = true;
    core.run(
        &core,
        [=](Database& db) {
            usecases::MessageRecord m;
            m.academyCode = QStringLiteral("1");
            m.memberKey = QStringLiteral("7");
            m.title = messageTitle;
            m.text = messageText;
            return usecases::storeMessage(db, m) ? 1 : 0;
        },
        [&](int result) {
            stored = result == 1;
            messageDone = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(messageDone, 60000);
    QVERIFY(!stored);

    const QStringList lines = logLines(logPath);
    // This is only a floor, and it prints the log when it fails. The patterns further down decide
    // which lines must be there.
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'\n')));
    QStringList actions;
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        // Exactly four fields also shows that the answer was cleaned: a tab left in it would make
        // a fifth field, and a line break would leave a line with too few.
        QCOMPARE(fields.size(), 4);
        QVERIFY2(QDateTime::fromString(fields.at(0), Qt::ISODate).isValid(), qPrintable(line));
        QCOMPARE(fields.at(1), QStringLiteral("merrowindstu " MW_CLIENT_VERSION));
        QVERIFY(!fields.at(3).isEmpty());
        actions << fields.at(2) + u'\t' + fields.at(3);
    }
    const QString all = lines.join(u'\n');
    // The action is taken literally and the answer as a pattern, anchored at the start only, so
    // the rest of a server's wording may vary.
    const auto hasLine = [&](const QString& action, const QString& answerPattern) {
        const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(action) + u'\t' + answerPattern);
        for (const QString& a : actions)
            if (re.match(a).hasMatch())
                return true;
        return false;
    };
    // The FTP server's reply to the login, and the upload's failure.
    QVERIFY2(hasLine(QStringLiteral("upload"), QStringLiteral("FTP connect: 530")), qPrintable(all));
    // The line with "FTP connect: 530" cannot satisfy this pattern, which wants the colon right
    // after "FTP", so the upload must have left two lines.
    QVERIFY2(hasLine(QStringLiteral("upload"), QStringLiteral("FTP: 530")), qPrintable(all));
    // The database's answer and the message the student was shown.
    QVERIFY2(hasLine(QStringLiteral("login"), QStringLiteral("DB connect failed 5 times: .*Access denied")),
             qPrintable(all));
    QVERIFY2(hasLine(QStringLiteral("login"), QStringLiteral("DB 접속에러입니다")), qPrintable(all));
    QVERIFY2(hasLine(QStringLiteral("message"), QStringLiteral("DB: .*doesn't exist")), qPrintable(all));

    // The correct passwords are searched for as well as the wrong ones, and a message's title and
    // text count as secrets too.
    const QStringList secrets{wrongFtpPassword,
                              wrongDbPassword,
                              studentPassword,
                              messageTitle,
                              messageText,
                              dbPassword,
                              QString::fromLatin1(FtpTestServer::Password)};
    for (const QString& secret : secrets)
        QVERIFY2(!all.contains(secret), qPrintable(secret));
    QFile file(logPath);
    // Masks out all but the two read bits, so group and others must not be able to read the log;
    // other bits are not checked.
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

void TstFailLog::rotation_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("previous"); // empty: none
    QTest::addColumn<int>("previousAgeDays");
    QTest::addColumn<bool>("pruneOld");
    QTest::addColumn<QByteArray>("expectedCurrent");
    QTest::addColumn<QByteArray>("expectedPrevious"); // "-": none

    const QDateTime now = QDateTime::currentDateTime();
    // One day and eight days lie on either side of the seven-day limit that rotation() sets.
    const QByteArray fresh = lineAt(now.addDays(-1), QStringLiteral("fresh"));
    const QByteArray old = lineAt(now.addDays(-8), QStringLiteral("old"));
    // A line is 19 characters of time, 23 of tabs, version and action, the text and a line feed:
    // 19 + 23 + 300 + 1 = 343 bytes. Three of them make 1029, just past the limit of 1000, while
    // two would stay below it.
    const QByteArray big = lineAt(now.addSecs(-60), QString(300, u'x'));
    const QByteArray added = lineAt(now, QStringLiteral("added"));

    QTest::newRow("first line") << QByteArray() << QByteArray() << 0 << true << added << QByteArray("-");
    QTest::newRow("below the limit") << fresh << QByteArray() << 0 << false << fresh + added << QByteArray("-");
    QTest::newRow("past the limit: the previous file")
        << big + big + big << QByteArray() << 0 << false << added << big + big + big;
    // Only one earlier file is kept: the full log takes the place of the previous one, whose
    // content is lost.
    QTest::newRow("past the limit: the earlier previous goes")
        << big + big + big << fresh << 0 << false << added << big + big + big;
    QTest::newRow("old lines dropped at the first write")
        << old + fresh << QByteArray() << 0 << true << fresh + added << QByteArray("-");
    // The same input as the row before, with pruning off: age alone removes nothing on later
    // writes.
    QTest::newRow("old lines kept after it")
        << old + fresh << QByteArray() << 0 << false << old + fresh + added << QByteArray("-");
    QTest::newRow("an old previous file goes") << fresh << fresh << 8 << true << fresh + added << QByteArray("-");
    QTest::newRow("a recent previous file stays") << fresh << fresh << 1 << true << fresh + added << fresh;
    QTest::newRow("a line without a time is dropped")
        << QByteArray("garbage\n") + fresh << QByteArray() << 0 << true << fresh + added << QByteArray("-");
}

void TstFailLog::rotation()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, previous);
    QFETCH(int, previousAgeDays);
    QFETCH(bool, pruneOld);
    QFETCH(QByteArray, expectedCurrent);
    QFETCH(QByteArray, expectedPrevious);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log/merrowindstu.log"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("log"))));
    // Empty bytes in a row mean that the file is absent, not that it is empty.
    if (!current.isEmpty())
        writeBytes(path, current);
    if (!previous.isEmpty()) {
        writeBytes(path + QStringLiteral(".1"), previous);
        QFile file(path + QStringLiteral(".1"));
        // Setting the time needs an open file, and WriteOnly alone would empty it. It comes after
        // the content is written, because a write would set the time to now again.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-previousAgeDays).addSecs(-60),
                                 QFileDevice::FileModificationTime));
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray added = lineAt(now, QStringLiteral("added"));
    faillog::Limits limits;
    limits.maxBytes = 1000;
    limits.maxAgeDays = 7;
    QVERIFY(faillog::append(path, added, now, limits, pruneOld));

    QFile cur(path);
    QVERIFY(cur.open(QIODevice::ReadOnly));
    QCOMPARE(cur.readAll(), expectedCurrent);
    QFile prev(path + QStringLiteral(".1"));
    if (expectedPrevious == "-") {
        QVERIFY(!prev.exists());
    } else {
        QVERIFY(prev.open(QIODevice::ReadOnly));
        QCOMPARE(prev.readAll(), expectedPrevious);
    }
}

void TstFailLog::cleaned_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("expected");

    // Registered once here, before the first row calls cleaned().
    faillog::addSecret(QStringLiteral("Pa55word-xyz"));
    faillog::addSecret(QStringLiteral("ab")); // too short to be cut out
    QTest::newRow("a secret") << QStringLiteral("530 user kim Pa55word-xyz refused") << int(faillog::Source::Ftp)
                              << QStringLiteral("530 user kim *** refused");
    // The text between the quotes may be what a user typed, so it is replaced for database
    // answers; the next row shows that FTP answers keep theirs.
    QTest::newRow("a statement's quotes")
        << QStringLiteral("You have an error in your SQL syntax near 'hello teacher' at line 1")
        << int(faillog::Source::Database) << QStringLiteral("You have an error in your SQL syntax near '…' at line 1");
    QTest::newRow("quotes of other answers stay")
        << QStringLiteral("550 'x.wav': no such file") << int(faillog::Source::Ftp)
        << QStringLiteral("550 'x.wav': no such file");
    // A CR LF pair becomes " / ", while a lone line feed or a tab becomes one space.
    QTest::newRow("one line") << QStringLiteral("first\r\nsecond\nthird\tfourth") << int(faillog::Source::Shown)
                              << QStringLiteral("first / second third fourth");
    // "about" contains the registered "ab" and must still come out whole.
    QTest::newRow("short texts stay") << QStringLiteral("about") << int(faillog::Source::Shown)
                                      << QStringLiteral("about");
    // The ellipsis comes on top of the limit: 600 characters become 500 and the mark, 501 in all.
    QTest::newRow("at most 500 characters")
        << QString(600, u'a') << int(faillog::Source::Shown) << QString(500, u'a') + QStringLiteral("…");
}

void TstFailLog::cleaned()
{
    QFETCH(QString, answer);
    QFETCH(int, source);
    QFETCH(QString, expected);
    QCOMPARE(faillog::cleaned(answer, faillog::Source(source)), expected);
}

void TstFailLog::unwritableFolderIsNoFailure()
{
    academyfixture::TestHome home;
    // The log's folder is taken by a file: nothing can be written, nothing else happens.
    writeBytes(home.installFolder() + QStringLiteral("/log"), "not a folder");
    FakeDialogs dialogs;
    faillog::record(QStringLiteral("save"), QStringLiteral("FTP: 552 disk full"));
    ::dialogs().error(QStringLiteral("shown all the same"));
    // The one message is the direct call's own: the failed record() has added none.
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(!QFileInfo::exists(faillog::path()));
    // Only a direct caller of append() learns of the failure, through its result.
    QCOMPARE(faillog::append(faillog::path(), "line\n", QDateTime::currentDateTime(), {}, true), false);
}

// Creates a QCoreApplication, which gives the waits their event loop without needing a display.
QTEST_GUILESS_MAIN(TstFailLog)
#include "tst_faillog.moc"
