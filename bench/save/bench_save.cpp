// A save as the student sees it: from the click on 저장 to the first paint
// of the "등록및 수정되었습니다." notice, for a recording of the recorder's
// format and of a given length, beside its floor: curl storing the same
// file on the same FTP server (same account, same folder) plus the mariadb
// client sending the save's statements (the ones the client sent, read from
// the server's general log). The servers are the academy's MariaDB settings
// and its FTP server (tools/academy/ftp/server.py), reached over loopback
// and over an emulated home line (a network namespace of the bench's own
// behind vde2's wirefilter: a delay each way and a bandwidth). Client and
// floor take turns; each pair's ratio is the client's time over the
// floor's. Run by bench/save/run.sh, as root (the namespace), on a display.

#include "fakes.h"
#include "farhost.h"
#include "ftptestserver.h"
#include "mainfixture.h"
#include "privatemariadb.h"

#include "app/mainwindow.h"
#include "core/ftp/ftpclient.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "core/recording/wavewriter.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "gui/homework/homeworksave.h"
#include "gui/login/loginwindow.h"
#include "gui/recording/recordingpage.h"
#include "gui/widgets/picturebutton.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtMath>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

const char* const kMember = "77";
const QString kFolder = QStringLiteral("www/academy_1/appstu"); // branch 1's recordings on the server

qint64 envNumber(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Nanoseconds on one clock for every thread (the worker reports too).
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench_save: %s\n", qPrintable(why));
    std::exit(1);
}

// A recording as the recorder writes it: the WAVE writer's own header and
// format, a 440 Hz tone (well above the silence level) for seconds.
void writeRecording(const QString& path, int seconds)
{
    WaveWriter writer;
    if (!writer.open(path))
        die(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    QByteArray second(int(WaveWriter::ByteRate), Qt::Uninitialized);
    auto* frames = reinterpret_cast<qint16*>(second.data());
    for (quint32 i = 0; i < WaveWriter::SampleRate; ++i) {
        const qint16 v = qint16(8000 * qSin(2 * M_PI * 440 * i / WaveWriter::SampleRate));
        frames[2 * i] = v;
        frames[2 * i + 1] = v;
    }
    for (int s = 0; s < seconds; ++s)
        if (!writer.write(second))
            die(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    if (!writer.close())
        die(QStringLiteral("cannot finish %1: %2").arg(path, writer.errorString()));
}

// A copy that is on the disk, not only in the page cache, as a recording
// finished minutes ago is: removing it then frees its blocks (the client
// removes its recording once the record names it).
bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0;
}

// Runs a program to its end; its standard output, and the wall time in ns
// from the start to the end (the process's start and end included).
struct Run {
    bool ok = false;
    QByteArray out;
    qint64 ns = 0;
};
Run runProgram(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    Run r;
    const qint64 t0 = nowNs();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(600000);
    r.ns = nowNs() - t0;
    r.out = p.readAllStandardOutput();
    r.ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The floor's times of one pair, in ns: each tool's wall time (its process
// started and ended by the bench), curl's own time_total (its connect to
// the transfer's 226, QUIT not counted), and each tool's start alone (the
// same program asked its version, started and ended the same way).
struct FloorSave {
    qint64 curlWall = 0;
    qint64 curlOwn = 0;
    qint64 dbWall = 0;
    qint64 curlStart = 0;
    qint64 dbStart = 0;
};

// One line of the bench: where the servers are and how they are reached.
struct BenchLine {
    QString name;
    bool home = false;
    int pairs = 0;
};

// The time points of one client save, in ns after the click.
struct ClientSave {
    qint64 queued = 0;      // the lookup's answer came: the upload is queued
    qint64 dataBegan = 0;   // STOR answered 150: the file's bytes start
    qint64 dataEnded = 0;   // the transfer's 226
    qint64 workerEnded = 0; // the worker's end has reached the window (its follow-up started)
    qint64 noticeShown = 0; // the notice's first paint
};

struct Pair {
    ClientSave client;
    FloorSave floor;
};

class Bench : public QObject {
public:
    Bench(const QString& work, int seconds) : m_work(work)
    {
        m_recording = QDir(work).filePath(QStringLiteral("recording.wav"));
        writeRecording(m_recording, seconds);
        m_size = QFileInfo(m_recording).size();
        m_warmRecording = QDir(work).filePath(QStringLiteral("warm.wav"));
        writeRecording(m_warmRecording, 5);
        QDir().mkpath(QDir(work).filePath(QStringLiteral("floor")));
    }

    qint64 size() const { return m_size; }

    // Runs one line: its warm-up, then its pairs, each printed as it comes.
    bool run(const BenchLine& line, std::vector<Pair>& pairs)
    {
        if (!startServers(line))
            return false;
        standAsStudent();
        if (!warmUp(line))
            return false;
        for (int i = 0; i < line.pairs; ++i) {
            Pair p;
            if (!clientSave(m_recording, &p.client) || !floorSave(m_recording, &p.floor))
                return false;
            pairs.push_back(p);
            const ClientSave& c = p.client;
            const FloorSave& f = p.floor;
            std::printf(
                "  %-8s pair %2d: client %9.1f ms (lookup %.1f, to the data %.1f, data %.1f, to the window %.1f, "
                "follow-up %.1f)"
                "  floor: curl %.1f ms (its own %.1f), mariadb %.1f ms; their starts %.1f, %.1f ms\n",
                qPrintable(line.name), i + 1, ms(c.noticeShown), ms(c.queued), ms(c.dataBegan - c.queued),
                ms(c.dataEnded - c.dataBegan), ms(c.workerEnded - c.dataEnded), ms(c.noticeShown - c.workerEnded),
                ms(f.curlWall), ms(f.curlOwn), ms(f.dbWall), ms(f.curlStart), ms(f.dbStart));
            std::fflush(stdout);
        }
        stopServers();
        return true;
    }

    QStringList clientFtpCommands, curlFtpCommands, clientDbCommands, floorStatements;

private:
    bool startServers(const BenchLine& line)
    {
        QString dbHost = QStringLiteral("127.0.0.1");
        QStringList launcher;
        QStringList dbOptions;
        if (line.home) {
            const QStringList missing = FarHost::missingTools();
            if (!missing.isEmpty())
                die(QStringLiteral("missing %1 (bash tools/setup.sh installs them)").arg(missing.join(", ")));
            m_far = std::make_unique<FarHost>();
            FarHost::Link link;
            link.emulated = true;
            link.delayMs = int(envNumber("HOME_DELAY_MS", 75));
            link.bytesPerSecond = envNumber("HOME_BYTES_PER_SECOND", 250000);
            if (!m_far->start(link))
                die(QStringLiteral("the home line: ") + m_far->error());
            dbHost = m_far->address();
            launcher = m_far->launcher();
            dbOptions << QStringLiteral("--bind-address=") + dbHost;
        }
        m_db = std::make_unique<PrivateMariaDb>(dbOptions, launcher);
        if (!m_db->isValid())
            die(QStringLiteral("MariaDB: ") + m_db->error());
        if (line.home) {
            const QByteArray account = "'" + m_db->clientUser().toLatin1() + "'@'" + m_far->nearAddress().toLatin1()
                + "'";
            if (!m_db->exec("CREATE USER " + account + " IDENTIFIED BY '" + m_db->clientPassword().toLatin1()
                            + "'; GRANT SELECT, INSERT, UPDATE ON " + m_db->name().toLatin1() + ".* TO " + account))
                die(QStringLiteral("cannot make the client account for the home line"));
        }
        m_ftp = std::make_unique<FtpTestServer>();
        if (line.home)
            m_ftp->placeOn(launcher, dbHost);
        if (!m_ftp->start())
            die(QStringLiteral("FTP server: ") + m_ftp->error());
        QDir().mkpath(m_ftp->path(kFolder));
        m_host = dbHost;

        // Today's record holds three recordings already: every save of the
        // run is the day's fourth or later, which replaces the third slot
        // (the same statements each time).
        if (!m_db->exec("insert into app_list (m_academy,m_members,m_appdate,m_item1,m_item1_time,m_item12,"
                        "m_item12_time,m_item13,m_item13_time,m_item21,m_item22,m_item23) values ('1',"
                        + QByteArray(kMember) + ",'" + m_day.toLatin1() + "','77_" + m_dayDigits.toLatin1()
                        + "080000.wav','5','77_" + m_dayDigits.toLatin1() + "081000.wav','5','77_"
                        + m_dayDigits.toLatin1() + "082000.wav','5','1','2','3')"))
            die(QStringLiteral("cannot seed today's record"));

        // The floor's account files: curl's netrc, the mariadb client's options.
        writePrivate(
            QDir(m_work).filePath(QStringLiteral("netrc")),
            QStringLiteral("machine %1 login %2 password %3\n")
                .arg(m_host, QString::fromLatin1(FtpTestServer::User), QString::fromLatin1(FtpTestServer::Password))
                .toUtf8());
        writePrivate(QDir(m_work).filePath(QStringLiteral("my.cnf")),
                     QStringLiteral("[client]\nhost=%1\nport=%2\nuser=%3\npassword=%4\ndatabase=%5\n"
                                    "default-character-set=euckr\n")
                         .arg(m_host)
                         .arg(m_db->port())
                         .arg(m_db->clientUser(), m_db->clientPassword(), m_db->name())
                         .toUtf8());
        return true;
    }

    static void writePrivate(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            die(QStringLiteral("cannot write ") + path);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(bytes);
    }

    void stopServers()
    {
        m_form.reset();
        m_login.reset();
        m_ftp.reset();
        m_db.reset();
        m_far.reset();
    }

    // The main window of a logged-in student of branch 1 on these servers,
    // shown on the display.
    void standAsStudent()
    {
        DeploymentSettings settings = mainfixture::academyDeployment(m_db->name(), m_db->name());
        ServerProfile& profile = settings.profileA;
        profile.dbHost = m_host;
        profile.dbPort = m_db->port();
        profile.dbUser = m_db->clientUser();
        profile.dbPassword = m_db->clientPassword();
        profile.ftpHost = m_host;
        profile.ftpPort = m_ftp->port();
        profile.ftpUser = QString::fromLatin1(FtpTestServer::User);
        profile.ftpPassword = QString::fromLatin1(FtpTestServer::Password);
        // The start-up as the program runs it, with its login window; then
        // what a login leaves.
        m_form = std::make_unique<MainWindow>();
        m_login = std::make_unique<LoginWindow>();
        m_form->loginWindow = m_login.get();
        m_login->setTargets(m_form->loginTargets());
        m_form->startUp();
        setDeployment(settings);
        mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1);
        mainfixture::setStudent(QString::fromLatin1(kMember));
        m_form->setEnabled(true);
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            die(QStringLiteral("the main window is not shown"));
        QDir().mkpath(loginContext().recordingFolder);
        m_form->homeworkSave->storedNotice->installEventFilter(this);
        FtpClient& client = m_form->ftp().client;
        // On the worker's thread: only the clock is read there.
        connect(
            &client, &FtpClient::workBegin, this, [this](qint64, qint64) { m_dataBegan = nowNs(); },
            Qt::DirectConnection);
        connect(
            &client, &FtpClient::workEnd, this, [this] { m_dataEnded = nowNs(); }, Qt::DirectConnection);
        // After the window's own handler, which has started the follow-up.
        connect(&m_form->transfer(), &TransferQueue::jobEnded, this, [this] { m_workerEnded = nowNs(); });
        connect(&m_form->transfer(), &TransferQueue::busyChanged, this, [this](bool busy) {
            if (busy)
                m_queued = nowNs();
        });
        m_dialogs.onShow = [this](const FakeDialogs::Shown&) {
            if (m_loop)
                m_loop->quit();
        };
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_watching && m_noticeShown == 0
            && watched == m_form->homeworkSave->storedNotice) {
            m_noticeShown = nowNs();
            if (m_loop)
                m_loop->quit();
        }
        return false;
    }

    QString nextName(const char* kind)
    {
        // The recorder's names: member, then the moment the recording began.
        ++m_names;
        const QTime t = QTime(kind[0] == 'c' ? 11 : 15, 0).addSecs(m_names);
        return QString::fromLatin1(kMember) + QLatin1Char('_') + m_dayDigits + t.toString(QStringLiteral("hhmmss"))
            + QStringLiteral(".wav");
    }

    bool idle() { return !m_form->core().isBusy() && !m_form->transfer().isBusy(); }

    // One save through the window; false when it did not store the
    // recording, each check said.
    bool clientSave(const QString& source, ClientSave* out)
    {
        const QString name = nextName("client");
        const QString local = loginContext().recordingFolder + QLatin1Char('/') + name;
        if (!copyFile(source, local))
            return fail(QStringLiteral("cannot copy the recording to ") + local);
        RecordingPage& rec = *m_form->recordingPage;
        HomeworkSave& save = *m_form->homeworkSave;
        rec.currentRecording = name;
        rec.setMinutesCounter(QStringLiteral("5"));
        m_dialogs.clear();
        QTest::qWait(200); // the window settles; nothing runs
        QEventLoop loop;
        m_loop = &loop;
        m_queued = m_dataBegan = m_dataEnded = m_workerEnded = m_noticeShown = 0;
        m_watching = true;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(600000);
        const qint64 click = nowNs();
        QTest::mouseClick(save.saveButton, Qt::LeftButton);
        if (m_noticeShown == 0 && m_dialogs.messages.isEmpty())
            loop.exec();
        m_watching = false;
        m_loop = nullptr;
        if (m_noticeShown == 0)
            return fail(QStringLiteral("no notice after the save: [%1]").arg(m_dialogs.texts().join(" | ")));
        out->queued = m_queued - click;
        out->dataBegan = m_dataBegan - click;
        out->dataEnded = m_dataEnded - click;
        out->workerEnded = m_workerEnded - click;
        out->noticeShown = m_noticeShown - click;
        if (!QTest::qWaitFor([this] { return idle(); }, 60000))
            return fail(QStringLiteral("the save is not over after its notice"));
        save.closeNoticeButton->click();
        if (!m_dialogs.messages.isEmpty())
            return fail(QStringLiteral("messages: ") + m_dialogs.texts().join(" | "));
        if (QFileInfo::exists(local))
            return fail(QStringLiteral("the local recording is still there"));
        return checkStored(name, QFileInfo(source).size());
    }

    bool checkStored(const QString& name, qint64 size)
    {
        const QString remote = m_ftp->path(kFolder + QLatin1Char('/') + name);
        if (QFileInfo(remote).size() != size)
            return fail(QStringLiteral("the server's %1 holds %2 bytes, not %3")
                            .arg(name)
                            .arg(QFileInfo(remote).size())
                            .arg(size));
        const QList<QStringList> rows = m_db->rows("select m_item13 from app_list where m_appdate='" + m_day.toLatin1()
                                                   + "'");
        if (rows.size() != 1 || rows[0].value(0) != name)
            return fail(QStringLiteral("today's record does not name %1").arg(name));
        QFile::remove(remote);
        return true;
    }

    // curl stores the file, then the mariadb client sends the save's
    // statements (naming this file); then each program's start alone.
    bool floorSave(const QString& source, FloorSave* out)
    {
        const QString name = nextName("floor");
        const QString local = QDir(m_work).filePath(QStringLiteral("floor/") + name);
        if (!copyFile(source, local))
            return fail(QStringLiteral("cannot copy the recording to ") + local);
        QTest::qWait(200);
        // The same commands as the client's where curl lets them be: PASV
        // (not EPSV), and STOR with the whole path (no CWD per folder).
        const Run curl = runProgram(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--netrc-file"), QDir(m_work).filePath(QStringLiteral("netrc")),
             QStringLiteral("--ftp-pasv"), QStringLiteral("--disable-epsv"), QStringLiteral("--ftp-method"),
             QStringLiteral("nocwd"), QStringLiteral("-T"), local, QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QStringLiteral("-w"), QStringLiteral("%{time_total}"),
             QStringLiteral("ftp://%1:%2/%3/%4").arg(m_host).arg(m_ftp->port()).arg(kFolder, name)});
        if (!curl.ok)
            return fail(QStringLiteral("curl did not store the file"));
        QByteArray statements;
        for (QString s : floorStatements)
            statements += s.replace(m_warmName, name).toUtf8() + ";\n";
        const QString options = QStringLiteral("--defaults-file=") + QDir(m_work).filePath(QStringLiteral("my.cnf"));
        const Run db = runProgram(QStringLiteral("mariadb"), {options, QStringLiteral("--batch")}, statements);
        if (!db.ok)
            return fail(QStringLiteral("the mariadb client did not run the statements"));
        QFile::remove(local);
        if (!checkStored(name, QFileInfo(source).size()))
            return false;
        const Run curlStart = runProgram(QStringLiteral("curl"), {QStringLiteral("--version")});
        const Run dbStart = runProgram(QStringLiteral("mariadb"), {options, QStringLiteral("--version")});
        if (!curlStart.ok || !dbStart.ok)
            return fail(QStringLiteral("curl --version or mariadb --version failed"));
        out->curlWall = curl.ns;
        out->curlOwn = qint64(curl.out.toDouble() * 1e9);
        out->dbWall = db.ns;
        out->curlStart = curlStart.ns;
        out->dbStart = dbStart.ns;
        return true;
    }

    // A short save of each kind first (connections, caches, the program's
    // first use of the client library); on the first line the save's
    // statements are read from the server's log, and the FTP commands of
    // both from the FTP server's record.
    bool warmUp(const BenchLine& line)
    {
        const bool capture = floorStatements.isEmpty();
        if (capture
            && !m_db->exec("SET GLOBAL log_output='TABLE'; TRUNCATE mysql.general_log; "
                           "SET GLOBAL general_log=ON"))
            return fail(QStringLiteral("cannot turn the general log on"));
        const int before = int(m_ftp->recorded().size());
        const int names = m_names;
        ClientSave c;
        if (!clientSave(m_warmRecording, &c))
            return false;
        if (capture) {
            m_warmName = nextNameAt(names);
            m_db->exec("SET GLOBAL general_log=OFF");
            const QList<QStringList> log = m_db->rows("select command_type, convert(argument using utf8mb4) from "
                                                      "mysql.general_log where user_host like 'academy[%' "
                                                      "order by event_time");
            for (const QStringList& row : log) {
                clientDbCommands << row.value(0) + QStringLiteral(": ") + row.value(1).simplified();
                // The save's own statements; the session's settings and the
                // connection's liveness are the client's cost, not the floor's.
                if (row.value(0) == QLatin1String("Query") && row.value(1).contains(QLatin1String("app_list")))
                    floorStatements << row.value(1);
            }
            m_db->exec("TRUNCATE mysql.general_log");
            clientFtpCommands = m_ftp->recorded().mid(before);
        }
        const int curlBefore = int(m_ftp->recorded().size());
        FloorSave f;
        if (!floorSave(m_warmRecording, &f))
            return false;
        if (capture)
            curlFtpCommands = m_ftp->recorded().mid(curlBefore);
        std::printf("  %-8s warm-up done (a 5 s recording each)\n", qPrintable(line.name));
        std::fflush(stdout);
        return true;
    }

    QString nextNameAt(int names)
    {
        const int keep = m_names;
        m_names = names;
        const QString n = nextName("client");
        m_names = keep;
        return n;
    }

    bool fail(const QString& why)
    {
        std::fprintf(stderr, "bench_save: %s\n", qPrintable(why));
        return false;
    }

    QString m_work;
    QString m_recording;
    QString m_warmRecording;
    QString m_warmName;
    qint64 m_size = 0;
    int m_names = 0;
    QString m_host;
    FakeDialogs m_dialogs;
    FakeShell m_shell;
    // The system's clock, as at the academy: the progress panel's figures
    // step with it.
    const QString m_day = appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
    const QString m_dayDigits = appClock().today().toString(QStringLiteral("yyyyMMdd"));
    std::unique_ptr<FarHost> m_far;
    std::unique_ptr<PrivateMariaDb> m_db;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<LoginWindow> m_login;
    QEventLoop* m_loop = nullptr;
    bool m_watching = false;
    std::atomic<qint64> m_queued{0}, m_dataBegan{0}, m_dataEnded{0}, m_workerEnded{0}, m_noticeShown{0};
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int seconds = int(envNumber("RECORDING_SECONDS", 300));
    QList<BenchLine> lines;
    const QStringList wanted =
        qEnvironmentVariable("SAVE_LINES", QStringLiteral("loopback,home")).split(QLatin1Char(','));
    if (wanted.contains(QLatin1String("loopback")))
        lines << BenchLine{QStringLiteral("loopback"), false, int(envNumber("PAIRS_LOOPBACK", 11))};
    if (wanted.contains(QLatin1String("home")))
        lines << BenchLine{QStringLiteral("home"), true, int(envNumber("PAIRS_HOME", 5))};
    if (lines.isEmpty())
        die(QStringLiteral("SAVE_LINES names no line (loopback, home)"));

    mainfixture::TestHome home;
    QTemporaryDir work(QStringLiteral("/tmp/mwsave-XXXXXX"));
    Bench bench(work.path(), seconds);
    const qint64 delay = envNumber("HOME_DELAY_MS", 75);
    const qint64 rate = envNumber("HOME_BYTES_PER_SECOND", 250000);
    std::printf("recording: %d s, %lld bytes (2 channels, 16 bits, 11 025 frames a second)\n", seconds,
                static_cast<long long>(bench.size()));
    std::printf("home line: %lld ms each way (%lld ms round trip), %.2f Mbit/s each way\n",
                static_cast<long long>(delay), static_cast<long long>(2 * delay), double(rate) * 8 / 1e6);
    std::fflush(stdout);

    struct Result {
        QString name;
        std::vector<double> client, floor, ratio, floorWall, ratioWall, curlOwn, dbNet, lookup, toData, data, toWindow,
            followUp;
        double curlStart = 0, dbStart = 0;
    };
    QList<Result> results;
    for (const BenchLine& line : lines) {
        std::vector<Pair> pairs;
        if (!bench.run(line, pairs))
            return 1;
        Result r;
        r.name = line.name;
        std::vector<double> curlStarts, dbStarts;
        for (const Pair& p : pairs) {
            curlStarts.push_back(ms(p.floor.curlStart));
            dbStarts.push_back(ms(p.floor.dbStart));
        }
        r.curlStart = median(curlStarts);
        r.dbStart = median(dbStarts);
        for (const Pair& p : pairs) {
            const ClientSave& c = p.client;
            const FloorSave& f = p.floor;
            // The floor: curl's own time and the mariadb client's wall time
            // less its start (the line's median).
            const double dbNet = std::max(0.0, ms(f.dbWall) - r.dbStart);
            const double floor = ms(f.curlOwn) + dbNet;
            r.client.push_back(ms(c.noticeShown));
            r.floor.push_back(floor);
            r.ratio.push_back(ms(c.noticeShown) / floor);
            r.floorWall.push_back(ms(f.curlWall + f.dbWall));
            r.ratioWall.push_back(double(c.noticeShown) / double(f.curlWall + f.dbWall));
            r.curlOwn.push_back(ms(f.curlOwn));
            r.dbNet.push_back(dbNet);
            r.lookup.push_back(ms(c.queued));
            r.toData.push_back(ms(c.dataBegan - c.queued));
            r.data.push_back(ms(c.dataEnded - c.dataBegan));
            r.toWindow.push_back(ms(c.workerEnded - c.dataEnded));
            r.followUp.push_back(ms(c.noticeShown - c.workerEnded));
        }
        results << r;
    }

    std::printf("\nthe client's FTP commands of a save: %s\n", qPrintable(bench.clientFtpCommands.join(", ")));
    std::printf("curl's FTP commands (the floor):     %s\n", qPrintable(bench.curlFtpCommands.join(", ")));
    std::printf("the client's database commands of a save:\n");
    for (const QString& c : bench.clientDbCommands)
        std::printf("  %s\n", qPrintable(c));
    std::printf("the floor's statements (one mariadb client connection):\n");
    for (const QString& s : bench.floorStatements)
        std::printf("  %s\n", qPrintable(s.simplified()));

    auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto highest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("\nclient: the click on 저장 to the notice's first paint\n");
    std::printf("floor: curl's own time (connect to 226) + the mariadb client's wall time less its start\n");
    std::printf("floor with starts: both tools' wall times (each process started and ended by the bench)\n");
    std::printf("ratio: client / floor of the same pair; median and spread (lowest-highest)\n");
    std::printf("%-9s %5s %11s %11s %7s %13s | %11s %7s %13s | %8s %8s %12s\n", "line", "pairs", "client ms",
                "floor ms", "ratio", "spread", "with starts", "ratio", "spread", "curl ms", "mariadb", "starts ms");
    bool met = true;
    for (const Result& r : results) {
        const double ratio = median(r.ratio);
        met = met && ratio <= 1.1;
        std::printf(
            "%-9s %5zu %11.1f %11.1f %7.3f %6.3f-%-6.3f | %11.1f %7.3f %6.3f-%-6.3f | %8.1f %8.1f %5.1f, %5.1f\n",
            qPrintable(r.name), r.ratio.size(), median(r.client), median(r.floor), ratio, lowest(r.ratio),
            highest(r.ratio), median(r.floorWall), median(r.ratioWall), lowest(r.ratioWall), highest(r.ratioWall),
            median(r.curlOwn), median(r.dbNet), r.curlStart, r.dbStart);
    }
    std::printf("\nthe client's save in steps (medians, ms):\n"
                "  lookup: the click to the upload queued (the day's record read on a connection of its own)\n"
                "  to the data: the worker, connect, login, PWD, TYPE I, PASV, the data connection, STOR's 150\n"
                "  data: the file's bytes to the 226\n"
                "  to the window: the worker's end reaching the window, which starts the follow-up\n"
                "  follow-up: SIZE, the record written (a new connection), the end of the FTP connection, the "
                "notice painted\n");
    std::printf("%-9s %10s %12s %12s %14s %10s\n", "line", "lookup", "to the data", "data", "to the window",
                "follow-up");
    for (const Result& r : results)
        std::printf("%-9s %10.1f %12.1f %12.1f %14.1f %10.1f\n", qPrintable(r.name), median(r.lookup), median(r.toData),
                    median(r.data), median(r.toWindow), median(r.followUp));
    std::printf("\ngoal: median ratio <= 1.10 on every line: %s\n", met ? "met" : "NOT met");
    return 0;
}
