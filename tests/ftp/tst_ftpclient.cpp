// The FTP client against the local academy's FTP server (pyftpdlib), normal
// and with its faults.

#include "core/ftp/ftpclient.h"
#include "ftptestserver.h"
#include "rawftppeer.h"
#include "testdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using testdata::sampleBytes;

// The file is closed on return, so its bytes have left this process's buffer before the server is
// asked to read them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The marker keeps a missing file from comparing equal to an empty one, which matters where a test
// expects empty content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Sets the values for the next connect and sends nothing, so tests can still change limits or the
// mode afterwards. It can also point a used client at another server.
void setUp(FtpClient& client, const FtpTestServer& server, const QString& password = FtpTestServer::Password)
{
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUser(FtpTestServer::User);
    client.setPassword(password);
}

// The FtpError that op raised, if any.
std::optional<FtpError> raised(const std::function<void()>& op)
{
    // Only FtpError is caught; another exception leaves the test as an unexpected failure.
    try {
        op();
    } catch (const FtpError& e) {
        return e;
    }
    return std::nullopt;
}

QStringList since(const QStringList& lines, int from)
{
    return lines.mid(from);
}

// A figure of /proc/self/status in kB (VmHWM: the peak of the resident set).
qint64 statusKb(const char* key)
{
    // A line reads like "VmHWM:  5120 kB": the key and its colon are cut off and the first word of
    // the rest is the number. The peak never falls while the process runs, so a difference of two
    // readings shows only growth beyond the earlier peak. The result is -1 where the file or the
    // key does not exist.
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// Declares var as the FtpError that the statement raises; fails without one.
#define FTP_ERROR(var, ...)                                                                                            \
    const std::optional<FtpError> var = raised([&] { __VA_ARGS__; });                                                  \
    QVERIFY2(var, "no FtpError raised")

// A macro and not a function, so that a server that fails to start ends the calling test itself.
// The further arguments are the faults and, optionally, the root folder of another server to
// share.
#define START(server, ...) QVERIFY2((server).start(__VA_ARGS__), qPrintable((server).error()))

class FtpClientTest : public QObject {
    Q_OBJECT
private slots:
    void login_data();
    void login();
    void connectToClosedPort();
    void currentDirectory_data();
    void currentDirectory();
    void currentDirectoryWithoutQuotes();
    void multiLineReplies();
    void transfer_data();
    void transfer();
    void blockBoundaries_data();
    void blockBoundaries();
    void progressSignals();
    void uploadProgressFollowsTheServer_data();
    void uploadProgressFollowsTheServer();
    void restart_data();
    void restart();
    void restartProbedOncePerConnection();
    void failedDownloadLeavesNoEmptyFile();
    void brokenDownloadResumes();
    void passiveReplyNamingForeignAddress();
    void refusedNames_data();
    void refusedNames();
    void localPathThatIsNoFile_data();
    void localPathThatIsNoFile();
    void silentServer();
    void limitsScaledByEnvironment();
    void connectionDroppedAfterStore();
    void handOffBetweenThreads();
    void quitAndAbort();
    void endlessReplies_data();
    void endlessReplies();
    void slowGreetingWithinLimit();
    void sizeReplies_data();
    void sizeReplies();
    void repliesOutOfStep_data();
    void repliesOutOfStep();
    void downloadCheckedAgainstSize_data();
    void downloadCheckedAgainstSize();
    void transfersThatCannotEnd_data();
    void transfersThatCannotEnd();
    void downloadWithoutSize_data();
    void downloadWithoutSize();
    void limitsKeptToTheirTime_data();
    void limitsKeptToTheirTime();
};

void FtpClientTest::login_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code"); // 0: logged in

    QTest::newRow("accepted") << QStringList() << QString(FtpTestServer::Password) << 0;
    QTest::newRow("wrong password") << QStringList() << QStringLiteral("wrong") << 530;
    QTest::newRow("refused by server") << QStringList{QStringLiteral("refuse-login")}
                                       << QString(FtpTestServer::Password) << 530;
}

// A refused login has to leave the client unconnected and carry the server's code. An accepted one
// is checked down to the commands sent.
void FtpClientTest::login()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, password);
    QFETCH(int, code);
    FtpTestServer server;
    START(server, faults);
    FtpClient client;
    setUp(client, server, password);

    if (code != 0) {
        FTP_ERROR(e, client.connectToServer());
        QCOMPARE(e->code(), code);
        QVERIFY(!client.isConnected());
        return;
    }
    client.connectToServer();
    QVERIFY(client.isConnected());
    QCOMPARE(client.currentDirectory(), QStringLiteral("/"));
    // Login sends nothing besides USER and PASS: the third command is already the PWD of
    // currentDirectory() above. The password is masked in the record.
    QCOMPARE(server.recorded().mid(0, 3),
             (QStringList{QStringLiteral("USER student"), QStringLiteral("PASS ***"), QStringLiteral("PWD")}));

    // A second connect while connected is an error and keeps the connection.
    FTP_ERROR(again, client.connectToServer());
    QCOMPARE(again->text(), QStringLiteral("Already connected."));
    QVERIFY(client.isConnected());
    client.noop();
}

void FtpClientTest::connectToClosedPort()
{
    // The system picks a free port and the probe gives it back, which yields a port that nothing
    // listens on without fixing a number.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    FTP_ERROR(e, client.connectToServer());
    QVERIFY(!client.isConnected());
}

void FtpClientTest::currentDirectory_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/www/academy_1");
    // A quote within a path is doubled in the reply, and the path itself is quoted. The two quotes
    // at the end therefore arrive as five, and only the last one closes the path.
    QTest::newRow("quotes inside (doubled on the wire)") << QStringLiteral("/say \"hi\" twice\"\"");
    QTest::newRow("korean, EUC-KR on the wire") << QStringLiteral("/숙제 자료");
}

// The path goes out with the directory change and comes back with PWD, so encoding and decoding
// must undo each other. The folder is created on disk first, because the server refuses a change
// to one that does not exist.
void FtpClientTest::currentDirectory()
{
    QFETCH(QString, path);
    FtpTestServer server;
    START(server);
    QVERIFY(QDir().mkpath(server.root() + path));
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.changeDirectory(path);
    QCOMPARE(client.currentDirectory(), path);
}

// A successful reply without a quoted path gives an empty directory, not an error, and the
// connection stays usable.
void FtpClientTest::currentDirectoryWithoutQuotes()
{
    FtpTestServer server;
    START(server, {QStringLiteral("pwd-unquoted")});
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    QCOMPARE(client.currentDirectory(), QString());
    QVERIFY(client.isConnected());
}

void FtpClientTest::multiLineReplies()
{
    // Greeting, login and PWD come as multi-line replies with lines inside
    // that look like ends of replies; reading one line too few or too many
    // would put every later reply out of step.
    FtpTestServer server;
    START(server, {QStringLiteral("multiline")});
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    QCOMPARE(client.currentDirectory(), QStringLiteral("/"));
    client.noop();
    client.setBinary();
    // Size answers -1 for a file the server does not have instead of raising an error. Here it
    // also checks that the refusal is matched to its own command.
    QCOMPARE(client.size(QStringLiteral("/nothing.bin")), qint64(-1));
    client.noop();
}

void FtpClientTest::transfer_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

// Takes one file through store, size, list, retrieve and delete in the chosen mode, with a blank
// and Korean letters in its name. The bytes are compared on the server's disk as well as after the
// download, so two errors that cancel out would still show.
void FtpClientTest::transfer()
{
    QFETCH(bool, passive);
    FtpTestServer server;
    START(server);
    QVERIFY(QDir().mkpath(server.path(QStringLiteral("www/academy_1/appstu"))));
    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(300 * 1024 + 17);
    writeFile(local.filePath(QStringLiteral("up.wav")), bytes);

    FtpClient client;
    setUp(client, server);
    client.setPassive(passive);
    QCOMPARE(client.isPassive(), passive);
    client.connectToServer();
    client.setBinary();

    const QString remote = QStringLiteral("/www/academy_1/appstu/녹음 1.wav");
    client.store(local.filePath(QStringLiteral("up.wav")), remote);
    QCOMPARE(readFile(server.path(QStringLiteral("www/academy_1/appstu/녹음 1.wav"))), bytes);
    QCOMPARE(client.size(remote), qint64(bytes.size()));

    const QStringList listing = client.list(QStringLiteral("/www/academy_1/appstu"));
    QCOMPARE(listing.size(), 1);
    QVERIFY2(listing.first().endsWith(QStringLiteral(" 녹음 1.wav")), qPrintable(listing.first()));
    QVERIFY2(listing.first().contains(QString::number(bytes.size())), qPrintable(listing.first()));

    const QString copy = local.filePath(QStringLiteral("down.wav"));
    client.retrieve(remote, copy);
    QCOMPARE(readFile(copy), bytes);

    client.deleteFile(remote);
    QVERIFY(!QFile::exists(server.path(QStringLiteral("www/academy_1/appstu/녹음 1.wav"))));
    QCOMPARE(client.size(remote), qint64(-1));
    // Deleting raises the server's 550 for a missing file, where size() reports the same condition
    // as -1.
    FTP_ERROR(e, client.deleteFile(remote));
    QCOMPARE(e->code(), 550);
    // A refused STOR (no such folder) after the data connection was set up
    // leaves the control connection in step.
    FTP_ERROR(refused, client.store(local.filePath(QStringLiteral("up.wav")), QStringLiteral("/no/such/x.wav")));
    QVERIFY(refused->code() / 100 == 5);
    QVERIFY(client.isConnected());
    client.noop();

    // Every data connection used the chosen mode.
    const QStringList lines = server.recorded();
    const int pasv = int(lines.filter(QRegularExpression(QStringLiteral("^PASV$"))).size());
    const QStringList ports = lines.filter(QRegularExpression(QStringLiteral("^PORT 127,0,0,1,\\d+,\\d+$")));
    // Four data connections: the store, the listing, the download and the refused store, which
    // sets up its connection before the server says no. The commands of the other mode must not
    // appear at all.
    QCOMPARE(pasv, passive ? 4 : 0);
    QCOMPARE(int(ports.size()), passive ? 0 : 4);
}

void FtpClientTest::blockBoundaries_data()
{
    // Files move in blocks of a power of two up to 1 MiB: the sizes on
    // either side of a block's end, and a resumed download whose start and
    // end fall inside blocks.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("passive");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("1 MiB less 1") << 1024 * 1024 - 1 << true;
    QTest::newRow("1 MiB") << 1024 * 1024 << false;
    QTest::newRow("2 MiB and 17, passive") << 2 * 1024 * 1024 + 17 << true;
    QTest::newRow("2 MiB and 17, active") << 2 * 1024 * 1024 + 17 << false;
}

// Moves one file up, down as a whole and down again onto a partial copy, and compares the bytes
// after each step.
void FtpClientTest::blockBoundaries()
{
    QFETCH(int, size);
    QFETCH(bool, passive);
    FtpTestServer server;
    START(server);
    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(size);
    writeFile(local.filePath(QStringLiteral("up.bin")), bytes);
    FtpClient client;
    setUp(client, server);
    client.setPassive(passive);
    client.connectToServer();
    client.setBinary();

    client.store(local.filePath(QStringLiteral("up.bin")), QStringLiteral("up.bin"));
    QCOMPARE(readFile(server.path(QStringLiteral("up.bin"))), bytes);

    const QString whole = local.filePath(QStringLiteral("whole.bin"));
    // The last argument turns resuming off, so the whole file is transferred without regard to a
    // local part.
    client.retrieve(QStringLiteral("up.bin"), whole, false);
    QCOMPARE(readFile(whole), bytes);

    const QString resumed = local.filePath(QStringLiteral("resumed.bin"));
    // The start lies off a block boundary: for 1 MiB it is 1048576 / 3 + 5 = 349530. With size 0
    // there are no bytes to take, so the local file is empty and no restart is expected below.
    writeFile(resumed, bytes.left(size / 3 + 5));
    client.retrieve(QStringLiteral("up.bin"), resumed);
    QCOMPARE(readFile(resumed), bytes);
    if (size > 0)
        QVERIFY(server.recorded().contains(QStringLiteral("REST %1").arg(size / 3 + 5)));
}

void FtpClientTest::progressSignals()
{
    FtpTestServer server;
    START(server);
    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(700 * 1024);
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes);
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();

    // start: the bytes a resumed download's file had, which the totals count.
    auto check = [&](const std::function<void()>& op, qint64 expected, qint64 start = 0) {
        QSignalSpy begin(&client, &FtpClient::workBegin);
        QSignalSpy work(&client, &FtpClient::work);
        QSignalSpy end(&client, &FtpClient::workEnd);
        op();
        QCOMPARE(begin.size(), 1);
        QCOMPARE(begin.first().at(0).toLongLong(), expected);
        QCOMPARE(begin.first().at(1).toLongLong(), start);
        QCOMPARE(end.size(), 1);
        QVERIFY(work.size() > 1);
        qint64 last = start;
        for (const QList<QVariant>& args : work) {
            QVERIFY(args.first().toLongLong() > last);
            last = args.first().toLongLong();
        }
        QCOMPARE(last, qint64(bytes.size()));
    };
    check([&] { client.store(local.filePath(QStringLiteral("a.bin")), QStringLiteral("a.bin")); }, bytes.size());
    check([&] { client.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("b.bin"))); }, 0);
    // A resumed download counts from the file's start: it ends at its size.
    writeFile(local.filePath(QStringLiteral("c.bin")), bytes.left(300 * 1024));
    check([&] { client.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("c.bin"))); }, 0, 300 * 1024);

    // A failing transfer still ends its work.
    FtpTestServer dropping;
    START(dropping, {QStringLiteral("drop-data")}, server.root());
    FtpClient other;
    setUp(other, dropping);
    other.connectToServer();
    other.setBinary();
    QSignalSpy otherEnd(&other, &FtpClient::workEnd);
    FTP_ERROR(e, other.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("c.bin"))));
    QCOMPARE(otherEnd.size(), 1);
}

void FtpClientTest::uploadProgressFollowsTheServer_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rate"); // the server's, bytes a second
    const int mib = 1024 * 1024;
    QTest::newRow("passive, within the send buffer") << true << 2 * mib << mib;
    QTest::newRow("active, within the send buffer") << false << 2 * mib << mib;
    QTest::newRow("passive, beyond the send buffer") << true << 10 * mib << 5 * mib;
}

void FtpClientTest::uploadProgressFollowsTheServer()
{
    // The server reads the upload at 1 MiB/s, far slower than the client
    // hands it to its system: the file fits into the client's send buffer
    // (up to 4 MiB where the system allows it) whole or in good part, so
    // most of the progress happens after the last write, while that buffer
    // drains. Every figure reported is what the server has received (its
    // growing file on disk, written through chunk by chunk) within 2 % of
    // the file, the figures keep coming while the buffer drains, and the
    // whole file is reported before the final reply ends the upload. The
    // server's receive buffer is kept small (stor-throttled): over loopback
    // the client's system counts a byte as delivered once it lies in that
    // buffer, so a large one would let the client run ahead of what the
    // server has read.
    QFETCH(bool, passive);
    QFETCH(int, size);
    QFETCH(int, rate);
    FtpTestServer server;
    server.setStorRate(rate);
    START(server, {QStringLiteral("stor-throttled")});
    QTemporaryDir local;
    writeFile(local.filePath(QStringLiteral("up.bin")), sampleBytes(size));
    FtpClient client;
    setUp(client, server);
    client.setPassive(passive);
    client.connectToServer();
    client.setBinary();

    const QString onServer = server.path(QStringLiteral("up.bin"));
    struct Figure {
        qint64 reported;
        qint64 received;
    };
    QList<Figure> figures;
    connect(&client, &FtpClient::work, this, [&](qint64 bytes) {
        figures.append({bytes, QFileInfo(onServer).size()});
    });
    client.store(local.filePath(QStringLiteral("up.bin")), QStringLiteral("up.bin"));

    QString all;
    for (const Figure& f : figures)
        all += QStringLiteral(" %1/%2").arg(f.reported / 1024).arg(f.received / 1024);
    const QByteArray shown = QStringLiteral("reported/received kB:").toUtf8() + all.toUtf8();
    QVERIFY2(!figures.isEmpty(), shown.constData());
    qint64 last = 0;
    int between = 0; // figures between a tenth and nine tenths of the file
    for (const Figure& f : figures) {
        QVERIFY2(f.reported > last, shown.constData());
        QVERIFY2(qAbs(f.reported - f.received) <= size / 50, shown.constData());
        last = f.reported;
        if (f.reported > size / 10 && f.reported < size - size / 10)
            ++between;
    }
    QCOMPARE(last, qint64(size));
    // About two seconds of upload at a figure every quarter second.
    QVERIFY2(between >= 4, shown.constData());
    QCOMPARE(QFileInfo(onServer).size(), qint64(size));
}

// The remote file has 204803 bytes, so the half-present row holds 102401 and must ask for REST
// 102401. An empty restCommand means that no restart beyond the two probing ones is sent.
void FtpClientTest::restart_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("localBytes"); // -1: no local file
    QTest::addColumn<QString>("error");  // empty: download succeeds
    QTest::addColumn<QString>("restCommand");

    const int size = 200 * 1024 + 3;
    QTest::newRow("half present, resumed")
        << QStringList() << size / 2 << QString() << QStringLiteral("REST %1").arg(size / 2);
    // A complete file is still requested, from its end on; the server then has nothing left to
    // send and the file stays as it is.
    QTest::newRow("complete, unchanged") << QStringList() << size << QString() << QStringLiteral("REST %1").arg(size);
    QTest::newRow("absent, whole file") << QStringList() << -1 << QString() << QString();
    QTest::newRow("empty, whole file") << QStringList() << 0 << QString() << QString();
    // Without restarts the client can neither continue the file nor tell whether it may be
    // replaced, so it refuses and leaves the content alone.
    QTest::newRow("no restart, file exists") << QStringList{QStringLiteral("norest")} << size / 2
                                             << QStringLiteral("Destination file already exists.") << QString();
    QTest::newRow("no restart, no file") << QStringList{QStringLiteral("norest")} << -1 << QString() << QString();
}

void FtpClientTest::restart()
{
    QFETCH(QStringList, faults);
    QFETCH(int, localBytes);
    QFETCH(QString, error);
    QFETCH(QString, restCommand);

    FtpTestServer server;
    START(server, faults);
    const QByteArray bytes = sampleBytes(200 * 1024 + 3);
    writeFile(server.path(QStringLiteral("자료.pdf")), bytes);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("자료.pdf"));
    // An absent file is marked by -1, which is raised to 0 here because a negative length would
    // take the whole content.
    QByteArray present = bytes.left(qMax(0, localBytes));
    if (localBytes >= 0)
        writeFile(target, present);

    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    const int before = int(server.recorded().size());

    if (!error.isEmpty()) {
        FTP_ERROR(e, client.retrieve(QStringLiteral("/자료.pdf"), target));
        QCOMPARE(e->text(), error);
        QCOMPARE(readFile(target), present);
        QVERIFY(client.isConnected());
        // The refusal has to come before the download is requested, or the server would start
        // sending a file that nobody takes.
        QVERIFY(!since(server.recorded(), before).join('\n').contains(QStringLiteral("RETR")));
        return;
    }
    client.retrieve(QStringLiteral("/자료.pdf"), target);
    QCOMPARE(readFile(target), bytes);

    QStringList sent = since(server.recorded(), before);
    // Passive commands are dropped from the comparison, since only the order of the others is
    // being tested.
    sent.removeAll(QStringLiteral("PASV"));
    // The size is asked before the transfer (what it may add) and after it
    // (what the local file must hold).
    QStringList wanted{QStringLiteral("REST 1"), QStringLiteral("REST 0"), QStringLiteral("SIZE /자료.pdf")};
    if (!restCommand.isEmpty())
        wanted << restCommand;
    wanted << QStringLiteral("RETR /자료.pdf") << QStringLiteral("SIZE /자료.pdf");
    QCOMPARE(sent, wanted);
}

// The answer to the probe is kept for the connection: canRestart() and two downloads share one. It
// must be forgotten on quit, because the same client object can be pointed at a different server
// next.
void FtpClientTest::restartProbedOncePerConnection()
{
    FtpTestServer server;
    START(server);
    writeFile(server.path(QStringLiteral("a.bin")), sampleBytes(1000));
    QTemporaryDir local;
    FtpClient client;
    setUp(client, server);
    for (int connection = 0; connection < 2; ++connection) {
        client.connectToServer();
        client.setBinary();
        QVERIFY(client.canRestart());
        client.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("1-%1").arg(connection)));
        client.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("2-%1").arg(connection)));
        client.quit();
    }
    // Two connections with one probe each. Six would mean that the answer was not kept, and one
    // that it outlived its connection.
    QCOMPARE(server.recorded().count(QStringLiteral("REST 1")), 2);
    QCOMPARE(server.recorded().count(QStringLiteral("REST 0")), 2);
}

void FtpClientTest::failedDownloadLeavesNoEmptyFile()
{
    // Without restarts an existing file blocks every later download, so a
    // download that fails before any data must not leave an empty one.
    FtpTestServer server;
    START(server, {QStringLiteral("norest")});
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("x.bin"));
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    FTP_ERROR(e, client.retrieve(QStringLiteral("missing.bin"), target, true, 4));
    QCOMPARE(e->code(), 550);
    QVERIFY(!QFile::exists(target));

    writeFile(server.path(QStringLiteral("x.bin")), sampleBytes(5000));
    client.retrieve(QStringLiteral("x.bin"), target);
    QCOMPARE(readFile(target), sampleBytes(5000));
}

// The first server breaks the data connection after half the file and reports 426. The 204800
// bytes received have to stay on disk, since the second download asks for the rest from there.
void FtpClientTest::brokenDownloadResumes()
{
    FtpTestServer dropping;
    START(dropping, {QStringLiteral("drop-data")});
    const QByteArray bytes = sampleBytes(400 * 1024);
    writeFile(dropping.path(QStringLiteral("big.bin")), bytes);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("big.bin"));

    FtpClient client;
    setUp(client, dropping);
    client.connectToServer();
    client.setBinary();
    FTP_ERROR(e, client.retrieve(QStringLiteral("big.bin"), target));
    QCOMPARE(e->code(), 426);
    QCOMPARE(readFile(target), bytes.left(bytes.size() / 2));
    QVERIFY(client.isConnected());
    client.quit();

    FtpTestServer healthy;
    // A second server on the same folder takes the place of a recovered one: it offers the same
    // file without the fault.
    START(healthy, {}, dropping.root());
    // Only the port differs from before, but the client has to be told while it is disconnected;
    // the new settings take effect at the connect.
    setUp(client, healthy);
    client.connectToServer();
    client.setBinary();
    client.retrieve(QStringLiteral("big.bin"), target);
    QCOMPARE(readFile(target), bytes);
    QVERIFY(healthy.recorded().contains(QStringLiteral("REST %1").arg(bytes.size() / 2)));
}

void FtpClientTest::passiveReplyNamingForeignAddress()
{
    // The reply names 10.255.255.1; only a client that connects to the host
    // of the control connection gets its data through.
    FtpTestServer server;
    START(server, {QStringLiteral("pasv-foreign-address")});
    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(64 * 1024 + 5);
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes);
    FtpClient client;
    setUp(client, server);
    client.setLimits({2000, 5000, 5000, 2000, 60000});
    client.connectToServer();
    client.setBinary();
    client.store(local.filePath(QStringLiteral("a.bin")), QStringLiteral("a.bin"));
    client.retrieve(QStringLiteral("a.bin"), local.filePath(QStringLiteral("b.bin")));
    QCOMPARE(readFile(local.filePath(QStringLiteral("b.bin"))), bytes);
    QCOMPARE(readFile(server.path(QStringLiteral("a.bin"))), bytes);
}

// A line end inside a name would finish the command and turn the rest into a second one, here a
// DELE. A letter that the code page lacks could only be sent as some other name. Six operations
// with five names each give thirty rows.
void FtpClientTest::refusedNames_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    const QList<QPair<const char*, QString>> names{
        {"CR", QStringLiteral("a\rDELE victim")},
        {"LF", QStringLiteral("a\nDELE victim")},
        {"CRLF", QStringLiteral("a\r\nDELE victim")},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {"outside the code page", QStringLiteral("emoji \U0001F600")},
    };
    for (const char* op : {"store", "retrieve", "size", "delete", "list", "cwd"}) {
        for (const auto& name : names)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(op, name.first))) << op << name.second;
    }
}

void FtpClientTest::refusedNames()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    FtpTestServer server;
    START(server);
    // The file that the smuggled DELE names. It has to survive, which checks the effect on the
    // server in addition to the recorded commands.
    writeFile(server.path(QStringLiteral("victim")), "keep");
    QTemporaryDir local;
    writeFile(local.filePath(QStringLiteral("a.bin")), "data");
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    client.noop(); // its reply comes after the server has recorded everything before
    const int before = int(server.recorded().size());

    // The remaining operation, cwd, falls to the last branch. A name added to the list of
    // operations needs a branch of its own here, or it would test the directory change again.
    FTP_ERROR(e, {
        if (operation == QLatin1String("store"))
            client.store(local.filePath(QStringLiteral("a.bin")), name);
        else if (operation == QLatin1String("retrieve"))
            client.retrieve(name, local.filePath(QStringLiteral("b.bin")));
        else if (operation == QLatin1String("size"))
            client.size(name);
        else if (operation == QLatin1String("delete"))
            client.deleteFile(name);
        else if (operation == QLatin1String("list"))
            client.list(name);
        else
            client.changeDirectory(name);
    });
    QVERIFY(client.isConnected());
    client.noop();
    // The NOOP just sent is the only new command, so the name was refused before anything went
    // out, including the commands that prepare a transfer.
    QCOMPARE(since(server.recorded(), before), QStringList{QStringLiteral("NOOP")});
    QCOMPARE(readFile(server.path(QStringLiteral("victim"))), QByteArray("keep"));
    // The refused download must not have created its local file either.
    QVERIFY(!QFile::exists(local.filePath(QStringLiteral("b.bin"))));
}

void FtpClientTest::localPathThatIsNoFile_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("local"); // "pipe": a named pipe made for the row
    QTest::newRow("upload of a missing file") << true << QStringLiteral("/nonexistent/x.wav");
    QTest::newRow("download into a folder") << false << QDir::tempPath();
#ifdef Q_OS_UNIX
    QTest::newRow("upload of a device that never ends") << true << QStringLiteral("/dev/zero");
    QTest::newRow("upload of a pipe") << true << QStringLiteral("pipe");
    QTest::newRow("download into a pipe") << false << QStringLiteral("pipe");
#endif
}

// Covers both directions: the local path is the source of an upload or the target of a download.
// Looking at the kind of file has to come before opening it, since the open itself is what would
// hang on a pipe.
void FtpClientTest::localPathThatIsNoFile()
{
    // Nothing is sent for a local side that cannot be a transfer's file: a
    // pipe would block the open with no writer or reader on its other end,
    // a device would be read for ever.
    QFETCH(bool, upload);
    QFETCH(QString, local);
    QTemporaryDir dir;
#ifdef Q_OS_UNIX
    // The row can only carry a marker, because the pipe has to lie in this run's temporary folder,
    // which does not exist yet when the rows are made.
    if (local == QLatin1String("pipe")) {
        local = dir.filePath(QStringLiteral("x.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(local).constData(), 0600) == 0);
    }
#endif
    FtpTestServer server;
    START(server);
    writeFile(server.path(QStringLiteral("r.wav")), sampleBytes(1000));
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    const int before = int(server.recorded().size());
    // The braces are needed: FTP_ERROR expands to a declaration and a check, and a bare branch
    // would cover only the first.
    if (upload) {
        FTP_ERROR(e, client.store(local, QStringLiteral("x.wav")));
    } else {
        FTP_ERROR(e, client.retrieve(QStringLiteral("r.wav"), local));
    }
    client.noop();
    QCOMPARE(since(server.recorded(), before), QStringList{QStringLiteral("NOOP")});
    QVERIFY(!QFile::exists(server.path(QStringLiteral("x.wav"))));
}

void FtpClientTest::silentServer()
{
    FtpTestServer server;
    START(server, {QStringLiteral("silent")});
    FtpClient client;
    setUp(client, server);
    client.setLimits({1000, 300, 1000, 1000, 60000});
    QElapsedTimer timer;
    timer.start();
    FTP_ERROR(e, client.connectToServer());
    QVERIFY2(e->text().startsWith(QStringLiteral("No reply from the server")), e->what());
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY(!client.isConnected());
}

void FtpClientTest::limitsScaledByEnvironment()
{
    const QByteArray saved = qgetenv("MW_FTP_TIMEOUT_SCALE");
    qunsetenv("MW_FTP_TIMEOUT_SCALE");
    const FtpClient::Limits normal = FtpClient::defaultLimits();
    QCOMPARE(normal.connectMs, 15000);
    QCOMPARE(normal.replyMs, 30000);
    QCOMPARE(normal.dataStallMs, 60000);
    QCOMPARE(normal.dataConnectMs, 15000);
    QCOMPARE(normal.transferCapMs, 3600 * 1000);

    qputenv("MW_FTP_TIMEOUT_SCALE", "0.01");
    const FtpClient::Limits scaled = FtpClient().limits();
    QCOMPARE(scaled.connectMs, 150);
    QCOMPARE(scaled.replyMs, 300);
    QCOMPARE(scaled.dataStallMs, 600);
    QCOMPARE(scaled.dataConnectMs, 150);
    QCOMPARE(scaled.transferCapMs, 36000);

    // Not a positive number: the defaults.
    qputenv("MW_FTP_TIMEOUT_SCALE", "fast");
    QCOMPARE(FtpClient::defaultLimits().replyMs, 30000);

    if (saved.isNull())
        qunsetenv("MW_FTP_TIMEOUT_SCALE");
    else
        qputenv("MW_FTP_TIMEOUT_SCALE", saved);
}

// The server confirms the upload and then closes the control connection. The store counts as done;
// the loss belongs to the command after it.
void FtpClientTest::connectionDroppedAfterStore()
{
    FtpTestServer server;
    START(server, {QStringLiteral("drop-after-stor")});
    QTemporaryDir local;
    writeFile(local.filePath(QStringLiteral("a.wav")), sampleBytes(10000));
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    client.store(local.filePath(QStringLiteral("a.wav")), QStringLiteral("a.wav"));
    QCOMPARE(readFile(server.path(QStringLiteral("a.wav"))), sampleBytes(10000));

    // The client learns of the closed connection only when it uses it. From then on it reports
    // itself as not connected, and the next command fails on its own without waiting for the
    // network.
    FTP_ERROR(lost, client.currentDirectory());
    QVERIFY(!client.isConnected());
    FTP_ERROR(after, client.noop());
    QCOMPARE(after->text(), QStringLiteral("Not connected."));

    // The renewed connection works.
    client.connectToServer();
    QCOMPARE(client.currentDirectory(), QStringLiteral("/"));
}

namespace {
// Global because a Qt message handler is a plain function and cannot carry a reference to the
// test's own list.
QStringList g_warnings;
// Keeps warnings and worse, and lets debug and info messages go, so that ordinary output does not
// fail the test.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}
} // namespace

void FtpClientTest::handOffBetweenThreads()
{
    // One connection, used by a worker, then the user-interface thread, then
    // a second worker, as the transfer queue does.
    FtpTestServer server;
    START(server);
    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(256 * 1024);
    writeFile(local.filePath(QStringLiteral("a.wav")), bytes);
    FtpClient client;
    setUp(client, server);

    QList<qint64> totals;
    // Lives in the test's thread. Together with the queued connection this makes the slot run
    // there, although the signal is emitted on a worker.
    QObject receiver;
    connect(
        &client, &FtpClient::work, &receiver,
        [&](qint64 n) {
            QCOMPARE(QThread::currentThread(), qApp->thread());
            totals << n;
        },
        Qt::QueuedConnection);

    g_warnings.clear();
    // Qt reports a socket or notifier used from the wrong thread only as a warning, often with the
    // operation going on. Collecting the messages turns such a warning into a failure at the end.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // Runs a job on a fresh thread and waits for it, so the client is used by one thread at a
    // time. An exception must not leave the thread's function, as that would end the program; its
    // text is carried over and compared after the wait.
    auto onWorker = [&](const std::function<void()>& job) {
        QString failure;
        QThread* worker = QThread::create([&] {
            try {
                job();
            } catch (const FtpError& e) {
                failure = e.text();
            }
        });
        worker->start();
        QVERIFY(worker->wait(20000));
        delete worker;
        QCOMPARE(failure, QString());
    };

    onWorker([&] {
        client.connectToServer();
        client.setBinary();
        client.store(local.filePath(QStringLiteral("a.wav")), QStringLiteral("a.wav"));
    });
    // The middle step of the hand-off: the test's own thread uses the connection that a worker
    // opened and that another worker will use next.
    QCOMPARE(client.size(QStringLiteral("a.wav")), qint64(bytes.size()));
    QCoreApplication::processEvents();
    onWorker([&] { client.retrieve(QStringLiteral("a.wav"), local.filePath(QStringLiteral("b.wav"))); });
    // The counts arrive as queued events, so the check is repeated while the event loop runs. Each
    // of the two transfers ends with the full 262144, so that number has to appear twice.
    QTRY_VERIFY(!totals.isEmpty() && totals.last() == bytes.size() && totals.count(bytes.size()) == 2);
    client.quit();
    // Put back before the comparisons, because a failing one returns at once and would leave the
    // collector installed.
    qInstallMessageHandler(previous);

    QCOMPARE(readFile(local.filePath(QStringLiteral("b.wav"))), bytes);
    QCOMPARE(g_warnings, QStringList());
    // One login in the record shows that the three steps shared a connection and none of them
    // reconnected.
    QCOMPARE(server.recorded().count(QStringLiteral("USER student")), 1);
}

// Quit and abort are allowed when there is nothing to end. Quit without a connection does nothing,
// and abort without a transfer sends ABOR and takes the answer, leaving the session in step.
void FtpClientTest::quitAndAbort()
{
    FtpTestServer server;
    START(server);
    FtpClient client;
    setUp(client, server);
    client.quit(); // not connected: nothing
    client.connectToServer();
    client.abort(); // nothing running: the server just confirms
    client.noop();
    client.quit();
    QVERIFY(!client.isConnected());
    FTP_ERROR(e, client.noop());
    QCOMPARE(e->text(), QStringLiteral("Not connected."));
    const QStringList lines = server.recorded();
    // QUIT is the last command on record: the noop after it failed inside the client and never
    // reached the server.
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{QStringLiteral("ABOR"), QStringLiteral("NOOP"), QStringLiteral("QUIT")}));
}

// The first two never complete a reply and are stopped by a limit on its size. The third sends
// complete replies, but 120 only announces a later greeting, so nothing except the time limit can
// end it.
void FtpClientTest::endlessReplies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("waitsForLimit"); // fails only when the reply limit is reached
    QTest::newRow("a line without end") << QStringLiteral("endless-line") << false;
    QTest::newRow("continuation lines without end") << QStringLiteral("endless-continuation") << false;
    QTest::newRow("a greeting that repeats 120") << QStringLiteral("repeat-120") << true;
}

void FtpClientTest::endlessReplies()
{
    // The peer never ends its greeting. The client must give it up with its
    // own error, holding no more than one reply's worth of memory, and no
    // later than the reply limit counted from the connect, however busily
    // the peer keeps talking.
    QFETCH(QString, mode);
    QFETCH(bool, waitsForLimit);
    RawFtpPeer peer;
    QVERIFY2(peer.start(mode, 0.1), qPrintable(peer.error()));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    const FtpClient::Limits limits{2000, 1500, 2000, 2000, 60000};
    client.setLimits(limits);

    const qint64 peakBefore = statusKb("VmHWM");
    QVERIFY(peakBefore > 0);
    QElapsedTimer timer;
    timer.start();
    FTP_ERROR(e, client.connectToServer());
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!client.isConnected());
    // The bound: the connect, one reply limit, and room for a loaded machine.
    QVERIFY2(elapsed < limits.connectMs + limits.replyMs + 3000, qPrintable(QString::number(elapsed)));
    if (waitsForLimit) {
        QVERIFY2(elapsed >= limits.replyMs - 50, qPrintable(QString::number(elapsed)));
        QVERIFY2(e->text().startsWith(QStringLiteral("No reply from the server")), e->what());
    }
    // Far below what the unbounded reader reached (gigabytes): the caps hold
    // a reply to 64 KiB, and the socket's buffer adds a few megabytes at most.
    const qint64 grown = statusKb("VmHWM") - peakBefore;
    QVERIFY2(grown < 48 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
}

void FtpClientTest::slowGreetingWithinLimit()
{
    // "120" and then the greeting, both within the limit: a server that is
    // merely slow is served.
    RawFtpPeer peer;
    QVERIFY2(peer.start(QStringLiteral("slow-120"), 0.3), qPrintable(peer.error()));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.setLimits({2000, 3000, 2000, 2000, 60000});
    client.connectToServer();
    QCOMPARE(client.currentDirectory(), QStringLiteral("/"));
    client.quit();
}

// A negative or unreadable number gives -1, the same answer as for a missing file, and the session
// goes on. The 421 row is the one that ends it.
void FtpClientTest::sizeReplies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("connected"); // after the size request
    QTest::newRow("213 -5") << QStringLiteral("size-negative") << true;
    QTest::newRow("213 not a number") << QStringLiteral("size-text") << true;
    QTest::newRow("421") << QStringLiteral("size-421") << false;
}

void FtpClientTest::sizeReplies()
{
    // A size is a byte count or -1; a 421 is the server closing, whatever
    // the command, even when it leaves the socket open.
    QFETCH(QString, mode);
    QFETCH(bool, connected);
    RawFtpPeer peer;
    QVERIFY2(peer.start(mode), qPrintable(peer.error()));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.setLimits({2000, 2000, 2000, 2000, 60000});
    client.connectToServer();
    if (connected) {
        QCOMPARE(client.size(QStringLiteral("a.wav")), qint64(-1));
        QVERIFY(client.isConnected());
        client.noop();
        return;
    }
    FTP_ERROR(e, client.size(QStringLiteral("a.wav")));
    QCOMPARE(e->code(), 421);
    QVERIFY(!client.isConnected());
}

void FtpClientTest::repliesOutOfStep_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("an extra reply after the last one") << QStringLiteral("extra-reply");
    QTest::newRow("a reply code the command cannot get") << QStringLiteral("wrong-code");
    QTest::newRow("a malformed reply code") << QStringLiteral("malformed");
    QTest::newRow("a reply before its command") << QStringLiteral("early-reply");
}

void FtpClientTest::repliesOutOfStep()
{
    // Once a reply does not fit, no later reply can be trusted to be the
    // answer of its command: the session is dropped, not read on.
    QFETCH(QString, mode);
    RawFtpPeer peer;
    QVERIFY2(peer.start(mode), qPrintable(peer.error()));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.setLimits({2000, 2000, 2000, 2000, 60000});
    client.connectToServer();
    FTP_ERROR(e, {
        client.noop();
        client.currentDirectory();
    });
    QVERIFY(!client.isConnected());
    FTP_ERROR(after, client.noop());
    QCOMPARE(after->text(), QStringLiteral("Not connected."));
}

// The size is 307207. Cut without a local file, half of it remains, 153603 bytes. Cut after
// resuming at 1000, half of the remaining 306207 is added, giving 1000 + 153103 = 154103. Where
// the restart is ignored, the file must return to what it held before.
void FtpClientTest::downloadCheckedAgainstSize_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("localBytes"); // present before, of the remote file's first bytes; -1: none
    QTest::addColumn<int>("keptBytes");  // what the local file holds afterwards

    const int size = 300 * 1024 + 7;
    QTest::newRow("cut and confirmed with 226, no local file") << QStringLiteral("retr-cut-226") << -1 << size / 2;
    QTest::newRow("cut and confirmed with 226, resumed")
        << QStringLiteral("retr-cut-226") << 1000 << 1000 + (size - 1000) / 2;
    QTest::newRow("REST accepted, whole file sent") << QStringLiteral("rest-ignored") << size / 3 << size / 3;
    QTest::newRow("REST accepted, whole file sent onto a complete one")
        << QStringLiteral("rest-ignored") << size << size;
}

void FtpClientTest::downloadCheckedAgainstSize()
{
    // The server's 226 is not taken for the file: the local file must hold
    // exactly the size the server names. A short one stays for the next
    // download to continue; bytes that cannot belong where they were
    // appended go again.
    QFETCH(QString, fault);
    QFETCH(int, localBytes);
    QFETCH(int, keptBytes);
    FtpTestServer server;
    START(server, {fault});
    const QByteArray bytes = sampleBytes(300 * 1024 + 7);
    writeFile(server.path(QStringLiteral("자료.pdf")), bytes);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("자료.pdf"));
    if (localBytes >= 0)
        writeFile(target, bytes.left(localBytes));

    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    // An error is required although the server reported success. Returning normally would let the
    // caller take the damaged file for the complete one.
    FTP_ERROR(e, client.retrieve(QStringLiteral("/자료.pdf"), target));
    QCOMPARE(readFile(target), bytes.left(keptBytes));
    // The replies themselves were in order, so unlike a reply out of step a wrong size does not
    // cost the connection.
    QVERIFY(client.isConnected());
    client.noop();

    // From a healthy server the next download continues the file to its end.
    FtpTestServer healthy;
    START(healthy, {}, server.root());
    // Changes only the settings; the client is still connected to the first server, and the quit
    // that follows goes there.
    setUp(client, healthy);
    client.quit();
    client.connectToServer();
    client.setBinary();
    // Works for each of the kept sizes because what stayed on disk is a true beginning of the
    // remote file. One wrong byte kept above would remain in the middle of the result.
    client.retrieve(QStringLiteral("/자료.pdf"), target);
    QCOMPARE(readFile(target), bytes);
}

// No window is created, so the main without a user interface is enough. It still supplies the
// application object and event loop that handOffBetweenThreads() uses.
QTEST_GUILESS_MAIN(FtpClientTest)
void FtpClientTest::transfersThatCannotEnd_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("dropped"); // the control connection given up
    // A transfer given up halfway costs the control connection. The listing of many lines is
    // different: it is refused for its content, so the session can continue.
    QTest::newRow("listing a byte at a time") << QStringLiteral("trickle") << QStringLiteral("list") << true;
    QTest::newRow("download a byte at a time") << QStringLiteral("trickle") << QStringLiteral("retrieve") << true;
    QTest::newRow("upload read a byte at a time") << QStringLiteral("trickle") << QStringLiteral("store") << true;
    QTest::newRow("listing of very many short lines")
        << QStringLiteral("many-lines") << QStringLiteral("list") << false;
}

void FtpClientTest::transfersThatCannotEnd()
{
    // A peer that never lets a byte-free pause reach the stall limit, but
    // moves next to nothing, is given up after a stall limit or two; a
    // listing whose lines would cost far more memory than its bytes fails
    // before they are made. Either way the client holds little memory.
    QFETCH(QString, mode);
    QFETCH(QString, op);
    QFETCH(bool, dropped);
    RawFtpPeer peer;
    QVERIFY2(peer.start(mode, 0.2), qPrintable(peer.error()));
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("up.wav"));
    if (op == QLatin1String("store"))
        writeFile(upload, sampleBytes(8 * 1024 * 1024)); // more than the sockets' buffers hold
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    const FtpClient::Limits limits{2000, 2000, 1500, 2000, 60000};
    client.setLimits(limits);
    client.connectToServer();

    const qint64 peakBefore = statusKb("VmHWM");
    QElapsedTimer timer;
    timer.start();
    FTP_ERROR(e, {
        if (op == QLatin1String("list"))
            client.list();
        else if (op == QLatin1String("retrieve"))
            client.retrieve(QStringLiteral("a.wav"), dir.filePath(QStringLiteral("a.wav")), false);
        else
            client.store(upload, QStringLiteral("up.wav"));
    });
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(client.isConnected(), !dropped);
    // The bound: two windows of the stall limit (the first may be kept by
    // what fills the sockets' buffers), and room for a loaded machine.
    QVERIFY2(elapsed < 2 * limits.dataStallMs + 5000, qPrintable(QString::number(elapsed)));
    const qint64 grown = statusKb("VmHWM") - peakBefore;
    QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
    if (dropped)
        QVERIFY2(e->text().contains(QStringLiteral(" moved for ")), e->what());
    else
        client.noop();
}

void FtpClientTest::downloadWithoutSize_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("sizeKb");    // the database's size; -1: none
    QTest::addColumn<QString>("error"); // the start of the failure; empty: the download succeeds
    QTest::addColumn<int>("keptBytes"); // what the local file holds afterwards; -1: no file

    const int size = 200000; // 195 KB
    const QString noSize = QStringLiteral("nosize");
    QTest::newRow("no SIZE, the database's size") << QStringList{noSize} << 195 << QString() << size;
    QTest::newRow("no SIZE, cut and confirmed with 226") << QStringList{noSize, QStringLiteral("retr-cut-226")} << 195
                                                         << QStringLiteral("The download is incomplete") << size / 2;
    QTest::newRow("no SIZE, a database's size below the file")
        << QStringList{noSize} << 100 << QStringLiteral("The server sent more than the file holds") << -1;
    QTest::newRow("no SIZE, no database size")
        << QStringList{noSize} << -1 << QStringLiteral("The server does not tell the file's size") << -1;
    QTest::newRow("no SIZE, endless RETR") << QStringList{noSize, QStringLiteral("retr-endless")} << 195
                                           << QStringLiteral("The server sent more than the file holds") << -1;
    QTest::newRow("SIZE, endless RETR") << QStringList{QStringLiteral("retr-endless")} << -1
                                        << QStringLiteral("The server sent more than the file holds") << -1;
}

void FtpClientTest::downloadWithoutSize()
{
    // Without SIZE the database's size in KB (rounded down) bounds the
    // download and decides whether it is whole; with neither, nothing is
    // fetched, since nothing could tell.
    QFETCH(QStringList, faults);
    QFETCH(int, sizeKb);
    QFETCH(QString, error);
    QFETCH(int, keptBytes);
    FtpTestServer server;
    START(server, faults);
    const QByteArray bytes = sampleBytes(200000);
    writeFile(server.path(QStringLiteral("자료.mp3")), bytes);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("자료.mp3"));
    FtpClient client;
    setUp(client, server);
    client.connectToServer();
    client.setBinary();
    if (error.isEmpty()) {
        client.retrieve(QStringLiteral("/자료.mp3"), target, true, sizeKb);
    } else {
        FTP_ERROR(e, client.retrieve(QStringLiteral("/자료.mp3"), target, true, sizeKb));
        QVERIFY2(e->text().startsWith(error), e->what());
        QVERIFY(client.isConnected());
    }
    QCOMPARE(QFileInfo::exists(target), keptBytes >= 0);
    if (keptBytes >= 0)
        QCOMPARE(readFile(target), bytes.left(keptBytes));
    QCOMPARE(server.recorded().contains(QStringLiteral("RETR /자료.mp3")), sizeKb >= 0 || !faults.contains("nosize"));
    client.noop();
}

void FtpClientTest::limitsKeptToTheirTime_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("capMs");
    QTest::addColumn<int>("limitMs"); // when the limit is due: from the last byte (stall) or the start
    QTest::addColumn<QString>("error");

    // The stall limit is 2 s, the pace rule's windows 2 s (for the upload
    // 10 s: its writes wait for a kernel buffer that frees only in large
    // steps, so they look stalled to it for longer than 2 s).
    const QString silent = QStringLiteral("No data moved for 2 s.");
    QTest::newRow("silent from the start")
        << "burst-then-silent" << 0.0 << 1000000 << "retrieve" << 2000 << 60000 << 2000 << silent;
    // Two windows and a part of the third full of data: the stall counts
    // from the last byte, not from the end of the window after the next.
    QTest::newRow("silent after 2.1 windows of data")
        << "burst-then-silent" << 4.2 << 1000000 << "retrieve" << 2000 << 60000 << 2000 << silent;
    // 4 KiB/s passes every window; 64 KiB may take 2 s + 4 s at 16 KiB/s.
    QTest::newRow("download at 4 KiB/s, limit from its size")
        << "pace-4k" << 0.0 << 64 * 1024 << "retrieve" << 2000 << 60000 << 6000
        << QStringLiteral("The transfer did not end within its limit of 6 s.");
    QTest::newRow("download at 4 KiB/s, the cap")
        << "pace-4k" << 0.0 << 1024 * 1024 << "retrieve" << 2000 << 5000 << 5000
        << QStringLiteral("The transfer did not end within its limit of 5 s.");
    QTest::newRow("upload read at 4 KiB/s, the cap")
        << "pace-4k" << 0.0 << 0 << "store" << 10000 << 5000 << 5000
        << QStringLiteral("The transfer did not end within its limit of 5 s.");
}

void FtpClientTest::limitsKeptToTheirTime()
{
    // Each limit ends the transfer when it is due, within a moment: the
    // stall limit counted from the last byte that moved, the overall limit
    // from the transfer's start.
    QFETCH(QString, mode);
    QFETCH(double, interval);
    QFETCH(int, size);
    QFETCH(QString, op);
    QFETCH(int, stallMs);
    QFETCH(int, capMs);
    QFETCH(int, limitMs);
    QFETCH(QString, error);
    RawFtpPeer peer;
    QVERIFY2(peer.start(mode, interval, size), qPrintable(peer.error()));
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("up.wav"));
    if (op == QLatin1String("store"))
        writeFile(upload, sampleBytes(8 * 1024 * 1024));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.setLimits({2000, 2000, stallMs, 2000, capMs});
    client.connectToServer();
    QElapsedTimer timer;
    qint64 lastByte = -1;
    connect(&client, &FtpClient::workBegin, this, [&] { timer.start(); });
    connect(&client, &FtpClient::work, this, [&] { lastByte = timer.elapsed(); });
    FTP_ERROR(e, {
        if (op == QLatin1String("store"))
            client.store(upload, QStringLiteral("up.wav"));
        else
            client.retrieve(QStringLiteral("a.wav"), dir.filePath(QStringLiteral("a.wav")), false);
    });
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(e->text(), error);
    QVERIFY(!client.isConnected());
    const qint64 from = error == QLatin1String("No data moved for 2 s.") ? qMax<qint64>(0, lastByte) : 0;
    QVERIFY2(elapsed >= from + limitMs - 50 && elapsed <= from + limitMs + 1500,
             qPrintable(QStringLiteral("ended %1 ms after the start, last byte at %2 ms").arg(elapsed).arg(lastByte)));
    if (interval > 0)
        QVERIFY2(lastByte > 4000, qPrintable(QString::number(lastByte)));
}

#include "tst_ftpclient.moc"
