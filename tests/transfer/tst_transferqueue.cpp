// The job tables of both windows with their workers and the main window's
// completion handler with its follow-ups on the core's thread, against FTP
// servers of the test's own (and, for the records of uploads, a database of
// the academy's MariaDB).

#include "academy.h"
#include "app/coremessages.h"
#include "fakes.h"
#include "smalldisk.h"
#include "transferfixture.h"

#include "core/deploymentsettings.h"
#include "core/transfer/completion.h"
#include "core/transfer/download.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/mainfollowups.h"
#include "gui/widgets/progresspanel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace transferfixture;

namespace {

const QString kDone = QString::fromUtf8(completiontext::downloadComplete);

// The completion notice of a queue whose files all arrived, under these names.
QString done(const QStringList& names)
{
    return kDone + QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}
const QString kDataStu = QStringLiteral("/public_html/academy_2/datastu/");
const QString kAppStu = QStringLiteral("/public_html/academy_2/appstu/");

// The record an upload of the student 12 of branch 2 writes on 2016-10-05:
// the uploaded file's name, two minutes.
DayRecordWrite recordOf(const TransferJob& upload)
{
    DayRecordWrite write;
    write.fileName = QFileInfo(upload.localPath).fileName();
    write.minutes = QStringLiteral("2");
    write.academyCode = QStringLiteral("2");
    write.memberKey = QStringLiteral("12");
    write.day = QStringLiteral("2016-10-05");
    return write;
}

// The main window's machinery as the window wires it, on one test server;
// the core's database on `database` when given (uploads write records).
struct MainWindowRig {
    MainFtpSession ftp;
    TransferQueue queue{ftp.client, [this] { ftp.connectWithRetries(); }};
    CoreThread core;
    QObject receiver;
    MainFollowUps followUps;
    int completions = 0;
    QList<TransferJob> uploads; // the upload queues whose follow-up is over
    QList<usecases::RecordingStored> outcomes;

    explicit MainWindowRig(quint16 port, const TestDatabase* database = nullptr)
    {
        useServer(ftp.client, port);
        if (database)
            core.setDatabaseServer({academyEnv("ACADEMY_DB_HOST"), academyEnv("ACADEMY_DB_PORT").toInt(),
                                    academyEnv("ACADEMY_DB_USER"), academyEnv("ACADEMY_DB_PASSWORD"), database->name(),
                                    academyDbTls()});
        followUps.recordFor = recordOf;
        followUps.uploadEnded = [this](const TransferJob& job, const usecases::RecordingStored& outcome) {
            uploads << job;
            outcomes << outcome;
        };
        coremessages::speakFor(core);
        coremessages::speakFor(ftp);
        coremessages::speakFor(followUps);
        QObject::connect(&queue, &TransferQueue::jobEnded, &queue, [this] {
            ++completions;
            mainJobEnded(queue, ftp, core, &receiver, followUps);
        });
    }

    // A caller's start: the rows as one new queue, until its follow-up is over.
    void run(const QList<QStringList>& rows)
    {
        QVERIFY(!queue.isBusy());
        QList<TransferJob> jobs;
        for (const QStringList& row : rows) {
            const std::optional<TransferJob> job = jobFromRow(row);
            QVERIFY(job);
            jobs << *job;
        }
        QVERIFY(queue.start(jobs));
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 60000);
        QVERIFY(!queue.isRunning());
        QVERIFY(!core.isBusy());
    }
};

// Gives the first five columns: kind, local path, remote path, size and display name. The local
// file gets the display name while the remote one keeps its stored name, so a mix-up of the two
// shows.
QStringList downloadRow(const QString& localFolder, const QString& name, const QString& stored, int sizeKb)
{
    return {QStringLiteral("datadown"), QDir(localFolder).filePath(name), kDataStu + stored, QString::number(sizeKb),
            name};
}

// Remote files named in the rows' column 2, placed under the server's root.
void placeRemote(const FtpTestServer& server, const QString& remotePath, const QByteArray& bytes)
{
    // Without its leading slash the remote path is relative to the server's root: "/f.txt" is
    // written as "f.txt" below it.
    QVERIFY(writeFile(server.path(remotePath.mid(1)), bytes));
}

// Picks the downloads out of the server's record, in the order in which they were asked for. "RETR
// " has five characters, so mid(5) leaves the bare path.
QStringList retrieved(const QStringList& recorded)
{
    QStringList names;
    for (const QString& line : recorded)
        if (line.startsWith(QLatin1String("RETR ")))
            names << line.mid(5);
    return names;
}

// Records which display name the panel showed each time it appeared.
class ShowRecorder : public QObject {
public:
    explicit ShowRecorder(ProgressPanel& panel) : m_panel(panel) { panel.installEventFilter(this); }
    QStringList names;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The name is read at the moment of the event, so the panel has to set its text before it
        // appears. A name filled in later would be recorded as the previous job's.
        if (event->type() == QEvent::Show)
            names << m_panel.ProgressFileName->text();
        return false;
    }

private:
    // Held by reference: the recorder has to be declared after its panel.
    ProgressPanel& m_panel;
};

} // namespace

class TstTransferQueue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void threeDownloadsInRowOrderOverOneConnection_data();
    void threeDownloadsInRowOrderOverOneConnection();
    void failedFirstJobDoesNotStopSecond();
    void newQueueLeavesNoRowOfAnEarlierOne();
    void clearEmptiesEveryCell();
    void jobKindsAndTheirTableTexts_data();
    void jobKindsAndTheirTableTexts();
    void downloadIntoExistingFile_data();
    void downloadIntoExistingFile();
    void brokenDownloadIsNamedAndContinuedLater();
    void downloadCheckedAgainstSize_data();
    void downloadCheckedAgainstSize();
    void downloadIntoFolderThatTakesNothing_data();
    void downloadIntoFolderThatTakesNothing();
    void trickleEndsAtItsLimit();
    void uploadSizeCheck_data();
    void uploadSizeCheck();
    void uploadPanelFollowsTheServer();
    void unsavedRecordingUpload();
    void droppedConnectionBetweenUploads();
    void workersKnowOnlyTheirWindowsKinds_data();
    void workersKnowOnlyTheirWindowsKinds();
    void bothWindowsAtOnce();
};

// A counted second lasts 20 ms in these tests, so the pause before a lost connection is renewed
// hardly slows them.
void TstTransferQueue::init()
{
    qputenv("MW_SECOND_MS", "20");
}

void TstTransferQueue::threeDownloadsInRowOrderOverOneConnection_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void TstTransferQueue::threeDownloadsInRowOrderOverOneConnection()
{
    QFETCH(bool, passive);
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir local;
    const QStringList stored{"c1.pdf", "a2.mp3", "b3.hwp"};
    for (int i = 0; i < 3; ++i)
        placeRemote(server, kDataStu + stored.at(i), sampleBytes(40000 + i * 7000, i));

    MainWindowRig rig(server.port());
    rig.ftp.client.setPassive(passive);
    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(rig.queue);
    panel.hide();
    ShowRecorder shows(panel);

    rig.run({downloadRow(local.path(), "교재 1.pdf", stored.at(0), 39),
             downloadRow(local.path(), "듣기.mp3", stored.at(1), 45),
             downloadRow(local.path(), "숙제.hwp", stored.at(2), 52)});

    QCOMPARE(rig.completions, 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readFile(local.filePath(rig.queue.job(i)->displayName)), sampleBytes(40000 + i * 7000, i));
    const QStringList recorded = server.recorded();
    QCOMPARE(retrieved(recorded),
             (QStringList{kDataStu + stored.at(0), kDataStu + stored.at(1), kDataStu + stored.at(2)}));
    QCOMPARE(countCommands(recorded, "USER"), 1);
    QCOMPARE(recorded.count(QStringLiteral("REST 1")), 1); // asked once per connection
    QCOMPARE(countCommands(recorded, "PASV"), passive ? 3 : 0);
    QCOMPARE(countCommands(recorded, "PORT"), passive ? 0 : 3);
    QCOMPARE(recorded.last(), QStringLiteral("QUIT"));
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Ok);
    QCOMPARE(dialogs.messages.first().text, done({"교재 1.pdf", "듣기.mp3", "숙제.hwp"}));
    QCOMPARE(shows.names, (QStringList{"교재 1.pdf", "듣기.mp3", "숙제.hwp"}));
    QVERIFY(!panel.isVisible());
    QVERIFY(!rig.ftp.client.isConnected());
}

void TstTransferQueue::failedFirstJobDoesNotStopSecond()
{
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir local;
    placeRemote(server, kDataStu + "there.pdf", sampleBytes(3000));

    MainWindowRig rig(server.port());
    rig.run({downloadRow(local.path(), "없는자료.pdf", "missing.pdf", 3),
             downloadRow(local.path(), "있는자료.pdf", "there.pdf", 2)});

    QCOMPARE(rig.completions, 2);
    QVERIFY(!rig.queue.jobSucceeded(0));
    QVERIFY(!rig.queue.jobError(0).isEmpty());
    QVERIFY(rig.queue.jobSucceeded(1));
    QCOMPARE(readFile(local.filePath("있는자료.pdf")), sampleBytes(3000));
    QVERIFY(!QFile::exists(local.filePath("없는자료.pdf")));
    // Not the completion notice: the box names what did not arrive.
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(dialogs.messages.first().text.contains(QStringLiteral("\n없는자료.pdf\n")));
    QVERIFY(!dialogs.messages.first().text.contains(QStringLiteral("있는자료.pdf")));
    QVERIFY(dialogs.texts().filter(kDone).isEmpty());
}

void TstTransferQueue::newQueueLeavesNoRowOfAnEarlierOne()
{
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QTemporaryDir local;
    for (const char* name : {"x.pdf", "y.pdf", "z.pdf"})
        placeRemote(server, kDataStu + name, sampleBytes(1500));

    MainWindowRig rig(server.port());
    rig.run({downloadRow(local.path(), "x.pdf", "x.pdf", 1), downloadRow(local.path(), "y.pdf", "y.pdf", 1),
             downloadRow(local.path(), "z.pdf", "z.pdf", 1)});
    QCOMPARE(rig.completions, 3);

    QTemporaryDir second;
    rig.completions = 0;
    rig.run({downloadRow(second.path(), "x.pdf", "x.pdf", 1)});
    QCOMPARE(rig.completions, 1);
    QCOMPARE(retrieved(server.recorded()).size(), 4);
    QVERIFY(!QFile::exists(second.filePath("y.pdf")));
    QCOMPARE(dialogs.texts(), (QStringList{done({"x.pdf", "y.pdf", "z.pdf"}), done({"x.pdf"})}));
}

void TstTransferQueue::clearEmptiesEveryCell()
{
    // Jobs of a kind the main window's worker does not know: they run nothing.
    FtpClient client;
    TransferQueue queue(client, [] {});
    QList<TransferJob> jobs;
    for (int row = 0; row < TransferQueue::Rows + 1; ++row)
        jobs << *jobFromRow({QStringLiteral("messdown"), QStringLiteral("/l%1").arg(row),
                             QStringLiteral("/r%1").arg(row), QStringLiteral("1"), QStringLiteral("n%1").arg(row)});
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    QVERIFY(queue.start(jobs));
    // Row 100 and beyond are not taken: a queue of 100 rows ends there.
    QCOMPARE(queue.jobCount(), TransferQueue::Rows);
    QVERIFY(!queue.job(TransferQueue::Rows));
    QCOMPARE(queue.job(TransferQueue::Rows - 1)->displayName, QStringLiteral("n99"));
    QVERIFY(ended.wait(10000));
    QVERIFY(queue.startNext());
    QVERIFY(ended.wait(10000));
    QCOMPARE(queue.currentIndex(), 1);
    QVERIFY(queue.isBusy());
    queue.clearJobs();
    QCOMPARE(queue.jobCount(), 0);
    for (int row = 0; row < TransferQueue::Rows; ++row)
        QVERIFY(!queue.job(row));
    QVERIFY(!queue.current());
    QVERIFY(!queue.currentKind());
    QCOMPARE(queue.currentIndex(), 0);
    // The outcomes of the earlier queue went with it.
    QVERIFY(!queue.jobSucceeded(0));
    QVERIFY(queue.jobError(0).isEmpty());
    // The flag as it was.
    QVERIFY(queue.isBusy());
    queue.endQueue();
    QVERIFY(!queue.isBusy());
}

void TstTransferQueue::jobKindsAndTheirTableTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // -1: no kind
    QTest::newRow("dataup") << "dataup" << int(JobKind::DataUp);
    QTest::newRow("recdataup") << "recdataup" << int(JobKind::RecDataUp);
    QTest::newRow("datadown") << "datadown" << int(JobKind::DataDown);
    QTest::newRow("messup") << "messup" << int(JobKind::MessUp);
    QTest::newRow("messdown") << "messdown" << int(JobKind::MessDown);
    QTest::newRow("empty") << "" << -1;
    // The kind is compared with its case: "DataUp" is not "dataup", so the row gives no job.
    QTest::newRow("other case") << "DataUp" << -1;
    QTest::newRow("unknown") << "none" << -1;
}

void TstTransferQueue::jobKindsAndTheirTableTexts()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    const QStringList row{text, "/l", "/r", "3", "n", "7", "a", "b", "c"};
    const std::optional<JobKind> parsed = jobkind::fromText(text);
    QCOMPARE(parsed.has_value(), kind >= 0);
    if (!parsed)
        return;
    QCOMPARE(int(*parsed), kind);
    QCOMPARE(jobkind::text(*parsed), text);
    const std::optional<TransferJob> job = jobFromRow(row);
    QVERIFY(job);
    QCOMPARE(job->row(), row);
    // A new queue of that job shows it as its first row and nothing after it.
    FtpClient client;
    TransferQueue queue(client, [] {});
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    TransferJob old = *job;
    old.localPath = QStringLiteral("old");
    QVERIFY(queue.start({old, old}));
    QVERIFY(ended.wait(30000));
    QVERIFY(queue.start({*job}));
    QCOMPARE(queue.jobCount(), 1);
    QCOMPARE(queue.job(0)->row(), row);
    QVERIFY(!queue.job(1));
    QCOMPARE(queue.currentIndex(), 0);
    QCOMPARE(queue.current()->row(), row);
    QVERIFY(queue.isBusy());
    QCOMPARE(int(*queue.currentKind()), kind);
    QVERIFY(ended.wait(30000));
    // Nothing listens: the job fails, and an empty new queue only clears.
    QVERIFY(!queue.jobSucceeded(0));
    QVERIFY(!queue.start({}));
    QVERIFY(!queue.job(0));
    QCOMPARE(queue.jobCount(), 0);
}

void TstTransferQueue::downloadIntoExistingFile_data()
{
    QTest::addColumn<QString>("fault");
    // What stands under the material's name before: nothing, a student's
    // file holding the remote file's first bytes ("head"), another one
    // shorter or longer than the material, an earlier whole download, that
    // name and "자료 (2).pdf" both, a dangling symbolic link, a folder.
    QTest::addColumn<QString>("present");
    QTest::addColumn<int>("partBytes"); // the download's own part, of the remote file's first bytes; -1: none
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<int>("restFrom"); // the REST sent; 0: none

    const QString same = QStringLiteral("자료.pdf");
    const QString second = QStringLiteral("자료 (2).pdf");
    QTest::newRow("nothing there") << QString() << QString() << -1 << same << 0;
    QTest::newRow("own part, server restarts") << QString() << QString() << 30000 << same << 30000;
    QTest::newRow("own part, server cannot restart") << "norest" << QString() << 30000 << same << 0;
    QTest::newRow("nothing there, server cannot restart") << "norest" << QString() << -1 << same << 0;
    QTest::newRow("student's file like a part") << QString() << "head" << -1 << second << 0;
    QTest::newRow("student's shorter file") << QString() << "shorter" << -1 << second << 0;
    QTest::newRow("student's longer file") << QString() << "longer" << -1 << second << 0;
    QTest::newRow("earlier whole download") << QString() << "whole" << -1 << second << 0;
    QTest::newRow("student's file, server cannot restart") << "norest"
                                                           << "longer" << -1 << second << 0;
    QTest::newRow("student's file and own part") << QString() << "shorter" << 30000 << second << 30000;
    QTest::newRow("both names taken") << QString() << "two" << -1 << QStringLiteral("자료 (3).pdf") << 0;
    QTest::newRow("dangling symbolic link") << QString() << "link" << -1 << second << 0;
    QTest::newRow("folder") << QString() << "folder" << -1 << second << 0;
    QTest::newRow("part of the remote file at another size") << QString() << "stale" << -1 << same << 0;
}

void TstTransferQueue::downloadIntoExistingFile()
{
    // Nothing under the material's name that is not the download's own part
    // is changed; the part is continued only by a download of the same
    // remote file of the same size, and takes its place when whole.
    QFETCH(QString, fault);
    QFETCH(QString, present);
    QFETCH(int, partBytes);
    QFETCH(QString, savedAs);
    QFETCH(int, restFrom);

    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(fault.isEmpty() ? QStringList() : QStringList{fault}), qPrintable(server.error()));
    const QByteArray remote = sampleBytes(70000, 3);
    placeRemote(server, kDataStu + "m.pdf", remote);
    QTemporaryDir local;
    const QString target = local.filePath("자료.pdf");
    auto partFor = [&](qint64 bytes) {
        return download::partPath(target, QStringLiteral("127.0.0.1"), kDataStu + "m.pdf", {bytes, -1});
    };
    QMap<QString, QByteArray> others; // what the folder holds besides the download, by name
    if (present == QLatin1String("head"))
        others[target] = remote.left(30000);
    else if (present == QLatin1String("shorter"))
        others[target] = sampleBytes(1000, 31);
    else if (present == QLatin1String("longer"))
        others[target] = sampleBytes(100000, 32);
    else if (present == QLatin1String("whole"))
        others[target] = remote;
    else if (present == QLatin1String("two")) {
        others[target] = sampleBytes(1000, 33);
        others[local.filePath("자료 (2).pdf")] = sampleBytes(2000, 34);
    } else if (present == QLatin1String("stale"))
        others[partFor(remote.size() + 1)] = remote.left(30000);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QVERIFY(writeFile(it.key(), it.value()));
    if (present == QLatin1String("link"))
        QVERIFY(QFile::link(local.filePath("nowhere"), target));
    if (present == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(target));
    if (partBytes >= 0)
        QVERIFY(writeFile(partFor(remote.size()), remote.left(partBytes)));
    QMap<QString, QDateTime> modified;
    for (const QString& path : others.keys())
        modified[path] = QFileInfo(path).lastModified();

    MainWindowRig rig(server.port());
    rig.run({downloadRow(local.path(), "자료.pdf", "m.pdf", 68)});

    QVERIFY2(rig.queue.jobSucceeded(0), qPrintable(rig.queue.jobError(0)));
    QCOMPARE(rig.queue.jobSavedAs(0), local.filePath(savedAs));
    QCOMPARE(readFile(local.filePath(savedAs)), remote);
    QVERIFY(!QFileInfo::exists(partFor(remote.size())));
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        QCOMPARE(readFile(it.key()), it.value());
        QCOMPARE(QFileInfo(it.key()).lastModified(), modified.value(it.key()));
    }
    if (present == QLatin1String("link")) {
        QVERIFY(QFileInfo(target).isSymLink());
        QVERIFY(!QFileInfo::exists(local.filePath("nowhere")));
    }
    if (present == QLatin1String("folder"))
        QVERIFY(QFileInfo(target).isDir());
    // Besides the probe "REST 1" (and "REST 0" after it).
    QStringList rests = server.recorded().filter(QRegularExpression(QStringLiteral("^REST [1-9]")));
    rests.removeAll(QStringLiteral("REST 1"));
    QCOMPARE(rests, restFrom ? QStringList{QStringLiteral("REST %1").arg(restFrom)} : QStringList());
    QCOMPARE(dialogs.texts(), QStringList{done({savedAs})});
}

void TstTransferQueue::brokenDownloadIsNamedAndContinuedLater()
{
    FakeDialogs dialogs;
    const QByteArray remote = sampleBytes(200000, 9);
    QTemporaryDir root;
    QVERIFY(writeFile(root.filePath("public_html/academy_2/datastu/big.mp3"), remote));
    QTemporaryDir local;
    const QString target = local.filePath("듣기 자료.mp3");

    {
        FtpTestServer breaking;
        QVERIFY2(breaking.start({QStringLiteral("drop-data")}, root.path()), qPrintable(breaking.error()));
        MainWindowRig rig(breaking.port());
        rig.run({downloadRow(local.path(), "듣기 자료.mp3", "big.mp3", 195)});
        QVERIFY(!rig.queue.jobSucceeded(0));
    }
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QVERIFY(dialogs.messages.first().text.contains(QStringLiteral("듣기 자료.mp3")));
    // The part that arrived stays, for the next download to continue; the
    // name itself stays free.
    const QString partPath = download::partPath(target, QStringLiteral("127.0.0.1"), kDataStu + "big.mp3",
                                                {remote.size(), -1});
    const qint64 part = QFileInfo(partPath).size();
    QVERIFY(part > 0 && part < remote.size());
    QCOMPARE(readFile(partPath), remote.left(int(part)));
    QVERIFY(!QFileInfo::exists(target));

    dialogs.clear();
    FtpTestServer good;
    QVERIFY2(good.start({}, root.path()), qPrintable(good.error()));
    MainWindowRig rig(good.port());
    rig.run({downloadRow(local.path(), "듣기 자료.mp3", "big.mp3", 195)});
    QCOMPARE(readFile(target), remote);
    QVERIFY(!QFileInfo::exists(partPath));
    QVERIFY(good.recorded().contains(QStringLiteral("REST %1").arg(part)));
    QCOMPARE(dialogs.texts(), QStringList{done({"듣기 자료.mp3"})});
}

void TstTransferQueue::downloadCheckedAgainstSize_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("partBytes"); // the download's own part, of the remote file's first bytes; -1: none
    QTest::addColumn<int>("keptBytes"); // what the part holds afterwards

    const int whole = 150000;
    const QString noSize = QStringLiteral("nosize");
    QTest::newRow("cut and confirmed with 226") << QStringList{"retr-cut-226"} << -1 << whole / 2;
    QTest::newRow("REST accepted, whole file sent") << QStringList{"rest-ignored"} << 40000 << 40000;
    // The database's 146 KB decides instead.
    QTest::newRow("no SIZE, cut and confirmed with 226") << QStringList{noSize, "retr-cut-226"} << -1 << whole / 2;
}

void TstTransferQueue::downloadCheckedAgainstSize()
{
    // A queue of two materials from a server that mishandles one of them
    // (the other is a single byte, which arrives whole either way): the
    // error box names exactly the file that is not as long as the server
    // (or, without SIZE, the database) says, its part stays, and the queue
    // goes on after it.
    QFETCH(QStringList, faults);
    QFETCH(int, partBytes);
    QFETCH(int, keptBytes);

    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(faults), qPrintable(server.error()));
    const QByteArray remote = sampleBytes(150000, 4);
    placeRemote(server, kDataStu + "m.pdf", remote);
    placeRemote(server, kDataStu + "tiny.txt", "x"); // too short to cut, sent whole from its start
    QTemporaryDir local;
    const QString target = local.filePath("자료.pdf");
    const download::KnownSize size = faults.contains("nosize") ? download::KnownSize{-1, 146}
                                                               : download::KnownSize{remote.size(), -1};
    const QString part = download::partPath(target, QStringLiteral("127.0.0.1"), kDataStu + "m.pdf", size);
    if (partBytes >= 0)
        QVERIFY(writeFile(part, remote.left(partBytes)));

    MainWindowRig rig(server.port());
    rig.run(
        {downloadRow(local.path(), "자료.pdf", "m.pdf", 146), downloadRow(local.path(), "메모.txt", "tiny.txt", 0)});

    QVERIFY(!rig.queue.jobSucceeded(0));
    QVERIFY2(rig.queue.jobSucceeded(1), qPrintable(rig.queue.jobError(1)));
    QCOMPARE(readFile(part), remote.left(keptBytes));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(readFile(local.filePath("메모.txt")), QByteArray("x"));
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(dialogs.messages.first().text, downloadFailureText({QStringLiteral("자료.pdf")}));
}

void TstTransferQueue::downloadIntoFolderThatTakesNothing_data()
{
    QTest::addColumn<bool>("full"); // a full disk; otherwise a read-only folder
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("sizeKb"); // the database's size
    QTest::newRow("read-only folder") << false << QStringList() << 292;
    QTest::newRow("full disk") << true << QStringList() << 292;
    // Nothing but the database's 20 000 KB bounds it, more than the disk holds.
    QTest::newRow("full disk, endless RETR without SIZE")
        << true << QStringList{QStringLiteral("nosize"), QStringLiteral("retr-endless")} << 20000;
}

void TstTransferQueue::downloadIntoFolderThatTakesNothing()
{
    // The chosen folder cannot take the material: the error box names it
    // (and a full disk), never the completion notice, and the folder is left
    // as it was: a part that filled the disk is removed.
    QFETCH(bool, full);
    QFETCH(QStringList, faults);
    QFETCH(int, sizeKb);
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start(faults), qPrintable(server.error()));
    placeRemote(server, kDataStu + "m.pdf", sampleBytes(300000, 5));
    QTemporaryDir local;
    const QString folder = local.filePath("down");
    QVERIFY(QDir().mkpath(folder));
    SmallDisk disk;
    if (full ? !disk.mount(folder, 128) : !disk.makeReadOnly(folder))
        QSKIP(qPrintable(disk.why()));

    MainWindowRig rig(server.port());
    rig.run({downloadRow(folder, "자료.pdf", "m.pdf", sizeKb)});

    QVERIFY(!rig.queue.jobSucceeded(0));
    QCOMPARE(rig.queue.jobFoundDiskFull(0), full);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    const QString named = full ? QStringLiteral("자료.pdf (디스크 공간이 부족합니다)") : QStringLiteral("자료.pdf");
    QCOMPARE(dialogs.messages.first().text, downloadFailureText({named}));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TstTransferQueue::trickleEndsAtItsLimit()
{
    // A server that sends a material at 4 KiB/s (every pace window passes)
    // holds the queue for the material's overall limit, not for as long as
    // it likes: the job fails when the limit is due, keeps its part, and the
    // queue goes on with the next one.
    FakeDialogs dialogs;
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("retr-trickle")}), qPrintable(server.error()));
    const QByteArray remote = sampleBytes(200000, 6);
    placeRemote(server, kDataStu + "slow.mp3", remote);
    placeRemote(server, kDataStu + "tiny.txt", "x");
    QTemporaryDir local;
    MainWindowRig rig(server.port());
    // 2 s + 200 000 bytes at 16 KiB/s would be 14.2 s: the cap of 4 s is due first.
    rig.ftp.client.setLimits({2000, 2000, 2000, 2000, 4000});
    QElapsedTimer timer;
    timer.start();
    rig.run(
        {downloadRow(local.path(), "느린.mp3", "slow.mp3", 195), downloadRow(local.path(), "메모.txt", "tiny.txt", 0)});
    QVERIFY2(timer.elapsed() < 4000 + 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(rig.queue.jobError(0), QStringLiteral("The transfer did not end within its limit of 4 s."));
    QVERIFY2(rig.queue.jobSucceeded(1), qPrintable(rig.queue.jobError(1)));
    const QString part = download::partPath(local.filePath("느린.mp3"), QStringLiteral("127.0.0.1"),
                                            kDataStu + "slow.mp3", {remote.size(), -1});
    const qint64 kept = QFileInfo(part).size();
    QVERIFY2(kept > 0 && kept < remote.size(), qPrintable(QString::number(kept)));
    QCOMPARE(dialogs.texts(), QStringList{downloadFailureText({QStringLiteral("느린.mp3")})});
}

void TstTransferQueue::uploadSizeCheck_data()
{
    QTest::addColumn<int>("localBytes"); // -1: no local file
    QTest::addColumn<QString>("recordKey");
    QTest::addColumn<bool>("arrives");

    QTest::newRow("arrives, no record today") << 9000 << QString() << true;
    QTest::newRow("arrives, record 17") << 9000 << "17" << true;
    QTest::newRow("local file missing") << -1 << QString() << false;
    // The sizes on both sides agree at 0, yet the upload counts as failed: an empty recording must
    // not get a record.
    QTest::newRow("empty file arrives empty") << 0 << "17" << false;
}

void TstTransferQueue::uploadSizeCheck()
{
    QFETCH(int, localBytes);
    QFETCH(QString, recordKey);
    QFETCH(bool, arrives);

    FakeDialogs dialogs;
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    if (!recordKey.isEmpty())
        QVERIFY(t.exec("insert into app_list (m_no, m_academy, m_members, m_appdate, m_item1) values ("
                       + recordKey.toLatin1() + ", '2', 12, '2016-10-05', '12_20161004.wav')"));
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QDir().mkpath(server.path("public_html/academy_2/appstu"));
    QTemporaryDir local;
    const QString wav = local.filePath("12_20161005093000.wav");
    if (localBytes >= 0)
        QVERIFY(writeFile(wav, sampleBytes(localBytes)));

    MainWindowRig rig(server.port(), &t);
    const QStringList row{"dataup",
                          wav,
                          kAppStu + "12_20161005093000.wav",
                          QString::number(qMax(0, localBytes) / 1024),
                          "12_20161005093000.wav",
                          recordKey,
                          recordKey.isEmpty() ? "" : "12_20161004.wav",
                          "",
                          ""};
    rig.run({row});

    QCOMPARE(countCommands(server.recorded(), "SIZE"), 1);
    QVERIFY(!rig.ftp.client.isConnected());
    QCOMPARE(rig.uploads.size(), 1);
    QCOMPARE(rig.uploads.first().row(), row);
    QCOMPARE(rig.outcomes.first().arrived, arrives);
    QCOMPARE(rig.outcomes.first().stored, arrives);
    // The core tells nothing of an upload itself (the save page does).
    QVERIFY(dialogs.messages.isEmpty());
    const auto records = t.rows("select m_no, m_item1, m_item12, m_item1_time, m_item12_time from app_list "
                                "where m_members=12 and m_appdate='2016-10-05' order by m_no");
    if (arrives) {
        // The record's key and slots as read when saving: a new record
        // without one, the next free slot of record 17 with it.
        QCOMPARE(records.size(), 1);
        if (recordKey.isEmpty()) {
            QCOMPARE(records.at(0).at(1), QStringLiteral("12_20161005093000.wav"));
            QCOMPARE(records.at(0).at(3), QStringLiteral("2"));
        } else {
            QCOMPARE(records.at(0).at(0), recordKey);
            QCOMPARE(records.at(0).at(1), QStringLiteral("12_20161004.wav"));
            QCOMPARE(records.at(0).at(2), QStringLiteral("12_20161005093000.wav"));
            QCOMPARE(records.at(0).at(4), QStringLiteral("2"));
        }
        // Named by the record, the local recording goes.
        QVERIFY(!QFile::exists(wav));
    } else {
        // No record names a file that is not there whole.
        QCOMPARE(records.size(), recordKey.isEmpty() ? 0 : 1);
        if (!recordKey.isEmpty())
            QVERIFY(records.at(0).at(2).isEmpty());
        if (localBytes >= 0)
            QVERIFY(QFile::exists(wav)); // the recording stays for another save
    }
}

void TstTransferQueue::uploadPanelFollowsTheServer()
{
    // An upload to a server that reads 1 MiB a second (a small receive
    // buffer, see the stor-throttled fault): each figure the panel shows,
    // its percentage and its time to go, follows what the server has
    // received, not what the client has handed to its system (which takes
    // all 4 MiB at once where the system's send buffer allows it).
    FtpTestServer server;
    server.setStorRate(1024 * 1024);
    QVERIFY2(server.start({"stor-throttled"}), qPrintable(server.error()));
    const int size = 4 * 1024 * 1024;
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("12_20161005093000.wav"), sampleBytes(size)));
    FtpClient client;
    useServer(client, server.port());
    TransferQueue queue(client, [&client] {
        if (!client.isConnected())
            client.connectToServer();
    });
    ProgressPanel panel(ProgressPanel::Style::MainWindow);
    panel.attach(queue);

    // After the panel's own handler: what it shows against the server's file.
    struct Shown {
        qint64 received;
        int percent;
        QString remaining;
    };
    QList<Shown> shown;
    QDateTime lastUpdate;
    const QString onServer = server.path("up.wav");
    connect(&queue, &TransferQueue::transferBegan, this, [&] { lastUpdate = panel.figures().lastTime; });
    connect(&queue, &TransferQueue::transferred, this, [&] {
        if (panel.figures().lastTime == lastUpdate)
            return;
        lastUpdate = panel.figures().lastTime;
        shown.append({QFileInfo(onServer).size(), panel.ProgressBar->value(), panel.remainingLabel->text()});
    });
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    QVERIFY(queue.start({*jobFromRow({"dataup", local.filePath("12_20161005093000.wav"), "/up.wav",
                                      QString::number(size / 1024), "12_20161005093000.wav"})}));
    QVERIFY(ended.wait(60000));
    QVERIFY2(queue.jobSucceeded(0), qPrintable(queue.jobError(0)));

    QString all;
    for (const Shown& s : shown)
        all += QStringLiteral(" %1%/%2 kB/'%3'").arg(s.percent).arg(s.received / 1024).arg(s.remaining);
    // Four seconds of upload, a figure each second.
    QVERIFY2(shown.size() >= 2, qPrintable(all));
    static const QRegularExpression clock(QStringLiteral("^남은 시간 (\\d+):(\\d\\d)$"));
    for (const Shown& s : shown) {
        const double share = 100.0 * double(s.received) / size;
        QVERIFY2(qAbs(s.percent - share) <= 3, qPrintable(all));
        // A quarter or more still to go at about 1 MiB a second: at least a
        // second on the clock.
        const QRegularExpressionMatch m = clock.match(s.remaining);
        QVERIFY2(m.hasMatch(), qPrintable(all));
        if (share < 75)
            QVERIFY2(m.captured(1).toInt() * 60 + m.captured(2).toInt() >= 1, qPrintable(all));
    }
    QCOMPARE(QFileInfo(onServer).size(), qint64(size));
    queue.endQueue();
}

void TstTransferQueue::unsavedRecordingUpload()
{
    FakeDialogs dialogs;
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    QVERIFY(t.exec("insert into app_list (m_no, m_academy, m_members, m_appdate, m_item1) values (5, '2', 12, "
                   "'2016-10-05', 'a.wav')"));
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QDir().mkpath(server.path("public_html/academy_2/appstu"));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("old.wav"), sampleBytes(4000)));

    MainWindowRig rig(server.port(), &t);
    rig.run({{"recdataup", local.filePath("old.wav"), kAppStu + "old.wav", "3", "old.wav", "5", "a.wav", "", ""}});
    QCOMPARE(rig.outcomes.size(), 1);
    QVERIFY(rig.outcomes.at(0).arrived && rig.outcomes.at(0).stored);
    QCOMPARE(rig.uploads.at(0).kind, JobKind::RecDataUp);
    QCOMPARE(readFile(server.path("public_html/academy_2/appstu/old.wav")), sampleBytes(4000));
    QCOMPARE(t.rows("select m_item1, m_item12 from app_list where m_no=5"),
             (QList<QStringList>{{QStringLiteral("a.wav"), QStringLiteral("old.wav")}}));
    QVERIFY(!QFile::exists(local.filePath("old.wav")));
    QVERIFY(dialogs.messages.isEmpty());

    // A failed one: no record.
    rig.run({{"recdataup", local.filePath("gone.wav"), kAppStu + "gone.wav", "3", "gone.wav", "", "", "", ""}});
    QCOMPARE(rig.outcomes.size(), 2);
    QVERIFY(!rig.outcomes.at(1).arrived && !rig.outcomes.at(1).stored);
    QCOMPARE(t.rows("select count(*) from app_list").value(0).value(0), QStringLiteral("1"));
    QVERIFY(dialogs.messages.isEmpty());
}

void TstTransferQueue::droppedConnectionBetweenUploads()
{
    FakeDialogs dialogs;
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    FtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("drop-after-stor")}), qPrintable(server.error()));
    QDir().mkpath(server.path("public_html/academy_2/appstu"));
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath("1.wav"), sampleBytes(6000, 1)));
    QVERIFY(writeFile(local.filePath("2.wav"), sampleBytes(7000, 2)));

    MainWindowRig rig(server.port(), &t);
    rig.run({{"dataup", local.filePath("1.wav"), kAppStu + "1.wav", "5", "1.wav"},
             {"dataup", local.filePath("2.wav"), kAppStu + "2.wav", "6", "2.wav"}});

    QCOMPARE(readFile(server.path("public_html/academy_2/appstu/2.wav")), sampleBytes(7000, 2));
    QCOMPARE(countCommands(server.recorded(), "USER"), 2);
    // One follow-up for the queue, of its last job.
    QCOMPARE(rig.outcomes.size(), 1);
    QVERIFY(rig.outcomes.at(0).arrived && rig.outcomes.at(0).stored);
    QCOMPARE(t.rows("select m_item1 from app_list"), QList<QStringList>{{QStringLiteral("2.wav")}});
    QVERIFY(dialogs.messages.isEmpty());
}

// Both windows use the same queue class with a different worker. Each download kind is tried on
// both, and it moves a file on just one of them.
void TstTransferQueue::workersKnowOnlyTheirWindowsKinds_data()
{
    QTest::addColumn<bool>("messageBox");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("moves");
    QTest::newRow("UpDown datadown") << false << "datadown" << true;
    QTest::newRow("UpDown messdown") << false << "messdown" << false;
    QTest::newRow("UpDown2 messdown") << true << "messdown" << true;
    QTest::newRow("UpDown2 datadown") << true << "datadown" << false;
}

void TstTransferQueue::workersKnowOnlyTheirWindowsKinds()
{
    QFETCH(bool, messageBox);
    QFETCH(QString, kind);
    QFETCH(bool, moves);
    FtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    placeRemote(server, "/f.txt", "hello");
    QTemporaryDir local;
    FtpClient client;
    useServer(client, server.port());
    TransferQueue queue(
        client,
        [&client] {
            if (!client.isConnected())
                client.connectToServer();
        },
        messageBox ? TransferQueue::Worker::MessageTransferWorker : TransferQueue::Worker::MainTransferWorker);
    QSignalSpy ended(&queue, &TransferQueue::jobEnded);
    QVERIFY(queue.start({*jobFromRow({kind, local.filePath("f.txt"), "/f.txt", "0", "f.txt"})}));
    QVERIFY(ended.wait(10000));
    QCOMPARE(queue.jobSucceeded(0), moves);
    QCOMPARE(QFile::exists(local.filePath("f.txt")), moves);
}

void TstTransferQueue::bothWindowsAtOnce()
{
    FakeDialogs dialogs;
    FtpTestServer mainServer;
    FtpTestServer boxServer;
    QVERIFY2(mainServer.start(), qPrintable(mainServer.error()));
    QVERIFY2(boxServer.start(), qPrintable(boxServer.error()));
    const QByteArray big = sampleBytes(8 * 1024 * 1024, 11);
    placeRemote(mainServer, kDataStu + "big.pdf", big);
    placeRemote(boxServer, "/public_html/academy_2/mess/att.bin", big);
    QTemporaryDir local;

    DeploymentSettings d;
    d.defaultFtp = {QStringLiteral("127.0.0.1"), boxServer.port(), FtpTestServer::User, FtpTestServer::Password, {}};
    setDeployment(d);

    MainWindowRig rig(mainServer.port());
    MessageFtp boxFtp;
    TransferQueue box(
        boxFtp.client, [&boxFtp] { boxFtp.connectOrRenew(); }, TransferQueue::Worker::MessageTransferWorker);
    int boxEnded = 0;
    connect(&box, &TransferQueue::jobEnded, this, [&] {
        ++boxEnded;
        if (!box.startNext()) {
            box.endQueue();
            boxFtp.client.quit();
        }
    });

    QVERIFY(box.start({*jobFromRow(
        {"messdown", local.filePath("첨부.bin"), "/public_html/academy_2/mess/att.bin", "8192", "첨부.bin"})}));
    rig.run({downloadRow(local.path(), "자료.pdf", "big.pdf", 8192)});
    QTRY_VERIFY_WITH_TIMEOUT(!box.isBusy(), 60000);

    QCOMPARE(readFile(local.filePath("자료.pdf")), big);
    QCOMPARE(readFile(local.filePath("첨부.bin")), big);
    QCOMPARE(boxEnded, 1);
    QCOMPARE(rig.completions, 1);
    // Each table, current job and client stayed its window's own.
    QCOMPARE(rig.queue.job(0)->kind, JobKind::DataDown);
    QCOMPARE(box.job(0)->kind, JobKind::MessDown);
    QCOMPARE(rig.queue.current()->displayName, QStringLiteral("자료.pdf"));
    QCOMPARE(box.current()->displayName, QStringLiteral("첨부.bin"));
    QCOMPARE(retrieved(mainServer.recorded()), QStringList{kDataStu + "big.pdf"});
    QCOMPARE(retrieved(boxServer.recorded()), QStringList{"/public_html/academy_2/mess/att.bin"});
    QCOMPARE(dialogs.texts(), QStringList{done({"자료.pdf"})});
    setDeployment(DeploymentSettings());
}

QTEST_MAIN(TstTransferQueue)
#include "tst_transferqueue.moc"
