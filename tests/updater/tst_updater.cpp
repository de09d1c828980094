// The updater end to end in a temporary install folder, against the
// academy's real update service and its misbehaving variants; files are
// signed with the real release tool. The new programs served are small shell
// scripts that answer the self-test like the real client (and record being
// started), and real builds of the client, whole or spoilt.

#include "fakes.h"
#include "smalldisk.h"
#include "updateservice.h"

#include "updater/updaterwindow.h"

#include "core/platform/platform.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {
const QString kMarker = QStringLiteral("--d0wnl0d--");
const QByteArray kOld = "the old program";
constexpr int kPayloadSize = 1000000;
constexpr int kSignedSize = kPayloadSize + 88;

enum FileKind {
    Signed,
    OtherKey,
    Unsigned,
    TruncatedSignature,
    Tampered,
    OtherVersion,   // signed as 3.0, says 2.0 of itself
    VersionChanged, // signed as 2.0, the trailer's version then made 3.0
    // Validly signed, but no working program here:
    SignedEmpty,
    CutBuild,     // the client's build cut short (in its code) before signing
    ForeignBuild, // the client's build marked for another processor
    NotOurs,      // a program that does not answer the self-test
    Floods,       // answers, then goes on writing 64 MiB
    Silent,       // ends well without a word
};

// What a program that works does once started by the updater: its login
// window is on screen.
const QByteArray kShows = ": > \"$MW_START_HANDSHAKE.shown\"";
// Holds the start file as the client does from its first moment.
const QByteArray kHoldsStartFile = "exec 9> \"$MW_START_HANDSHAKE.run\"; flock 9; echo \"program $$\" >&9";

// A new program of about kPayloadSize bytes: a script that answers the
// self-test as the client does and otherwise notes that it was started.
// selfTest: what the program does when started with --self-test; start:
// what it does then when started for real.
QByteArray scriptProgram(const QString& startedFile, const QByteArray& selfTest = "echo 'merrowindstu 2.0'",
                         const QByteArray& start = kShows)
{
    QByteArray script = "#!/bin/sh\n";
    script += "if [ \"$1\" = --self-test ]; then " + selfTest + "; exit 0; fi\n";
    script += "echo started >> '" + startedFile.toLocal8Bit() + "'\n" + start + "\nexit 0\n";
    QRandomGenerator rng(7);
    while (script.size() < kPayloadSize) {
        QByteArray line = "# ";
        for (int i = 0; i < 77; ++i)
            line += char('a' + rng.bounded(26));
        script += line + '\n';
    }
    script.truncate(kPayloadSize - 1);
    return script + '\n';
}

// The shell of the updater's tests: records what the updater opens and
// really starts programs (the updater waits for their word), in this
// process's environment as it is at the start, with what is added here.
class RunningShell : public FakeShell {
public:
    QProcessEnvironment added;
    bool openProgram(const QString& program, const QStringList& arguments) override
    {
        const bool result = FakeShell::openProgram(program, arguments);
        if (result) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("MW_EXIT_WHEN_SHOWN", "1"); // a real client ends once it has shown its windows
            environment.insert(added);
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            process.setProcessEnvironment(environment);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.startDetached();
        }
        return result;
    }
};

// Whether the process of that id still runs (not ended, nor a zombie).
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}
} // namespace

// Needed to carry a FileKind through the test data table. It has to stand at global scope, hence
// after the unnamed namespace is closed.
Q_DECLARE_METATYPE(FileKind)

class TestUpdater : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_programs;
    QString m_install;
    QString m_root;
    QString m_secret;
    QByteArray m_public;
    QByteArray m_payload;
    FakeDialogs* m_dialogs = nullptr;
    RunningShell* m_shell = nullptr;
    // One service object for all the tests: startService() starts it and cleanup() stops it, so a
    // test that needs a second service has to stop the first one itself.
    UpdateService m_service;

    // The window under test. It outlives runToEnd(), so that a test can still read its gauge and
    // memo after it has closed. Destroying it also abandons a running download.
    std::unique_ptr<updater::UpdaterWindow> m_form;
    // The values the gauge went through, in order, since the last open().
    QList<int> m_gauge;
    SmallDisk m_disk;

    QString executable() const { return m_install + "/merrowindstu"; }
    QString tempPrefix() const { return m_install + "/merrowindstu_tmp"; }
    // The service offers the program with an .exe ending, while the installed one has none.
    QString served() const { return m_root + "/merrowindstu/merrowindstu.exe"; }
    QString record() const { return m_dir->filePath("record"); }
    // The file in which a script program notes that it was really run. It does not exist until
    // then.
    QString started() const { return m_dir->filePath("started"); }

    // What the updater left in the install folder beyond the program and the
    // deployment's files: no temporary file, no lock, no previous copy.
    QStringList leftovers() const
    {
        QStringList names = QDir(m_install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                      | QDir::System);
        // The failure log's folder is no temporary file.
        for (const char* expected : {"deployment.ini", "update_domain", "merrowindstu", ".filler", "log"})
            names.removeAll(QLatin1String(expected));
        return names;
    }

    static QByteArray clientBuild() { return readFile(QStringLiteral(MW_CLIENT_PATH)); }

    // version: the one the release is signed for.
    void serve(FileKind kind, const QString& version = QStringLiteral("2.0"))
    {
        const QString plain = m_dir->filePath("new.bin");
        QByteArray program = m_payload;
        if (kind == SignedEmpty)
            program.clear();
        else if (kind == CutBuild)
            program = clientBuild().left(256 * 1024); // most of the build is debugging data at its end
        else if (kind == ForeignBuild) {
            program = clientBuild();
            QVERIFY(program.startsWith("\x7f"
                                       "ELF"));
            program[18] = char(0xB7); // e_machine: AArch64 on this x86-64 build, or the other way round
            program[19] = 0;
            if (QSysInfo::currentCpuArchitecture() == QLatin1String("arm64"))
                program[18] = char(0x3E);
        } else if (kind == NotOurs)
            program = scriptProgram(started(), "echo 'something else'");
        else if (kind == Floods)
            program = scriptProgram(started(), "echo 'merrowindstu 2.0'; head -c 67108864 /dev/zero");
        else if (kind == Silent)
            program = scriptProgram(started(), "true");
        QVERIFY(writeFile(plain, program));
        QDir().mkpath(m_root + "/merrowindstu");
        QFile::remove(served());
        switch (kind) {
        case Signed:
        case SignedEmpty:
        case CutBuild:
        case ForeignBuild:
        case NotOurs:
        case Floods:
        case Silent:
            QVERIFY(ReleaseTool::sign(m_secret, plain, served(), version));
            break;
        case OtherKey: {
            const QString other = m_dir->filePath("other.key");
            QVERIFY(!ReleaseTool::keygen(other).isEmpty());
            QVERIFY(ReleaseTool::sign(other, plain, served()));
            break;
        }
        case Unsigned:
            QVERIFY(QFile::copy(plain, served()));
            break;
        case TruncatedSignature: {
            QVERIFY(ReleaseTool::sign(m_secret, plain, served()));
            QByteArray bytes = readFile(served());
            bytes.remove(kPayloadSize + 36, 30); // part of the signature gone, the magic still last
            QVERIFY(writeFile(served(), bytes));
            break;
        }
        case Tampered: {
            QVERIFY(ReleaseTool::sign(m_secret, plain, served()));
            QByteArray bytes = readFile(served());
            bytes[12345] = char(bytes[12345] ^ 0x01);
            QVERIFY(writeFile(served(), bytes));
            break;
        }
        case OtherVersion:
            QVERIFY(ReleaseTool::sign(m_secret, plain, served(), "3.0"));
            break;
        case VersionChanged: {
            QVERIFY(ReleaseTool::sign(m_secret, plain, served()));
            QByteArray bytes = readFile(served());
            QCOMPARE(bytes.mid(kPayloadSize, 4), QByteArray("2.0\0", 4));
            bytes[kPayloadSize] = '3';
            QVERIFY(writeFile(served(), bytes));
            break;
        }
        }
    }

    // Starts the service on the folder that serve() filled and points the deployment at its port,
    // with the public key. A test that wants another port or no key calls writeDeployment() again
    // afterwards.
    void startService(const QString& variant = {}, const QString& sizeReply = {}, const QString& pause = {})
    {
        UpdateService::Options o;
        o.root = m_root;
        o.marker = kMarker;
        o.variant = variant;
        o.sizeReply = sizeReply;
        o.record = record();
        o.pause = pause;
        QVERIFY(m_service.start(o, m_dir->filePath("port")));
        writeDeployment(m_service.port(), true);
    }

    void writeDeployment(int port, bool withKey)
    {
        // The settings are written out at the latest when this object goes out of scope, so the
        // file is complete on return, before an updater reads it.
        QSettings s(m_install + "/deployment.ini", QSettings::IniFormat);
        s.setValue("update/port", port);
        s.setValue("update/request_marker", kMarker);
        if (withKey)
            s.setValue("update/public_key", QString::fromLatin1(m_public));
        else
            s.remove("update/public_key");
    }

    // Shows a new window and returns at once. The window stays owned by m_form, so the pointer is
    // valid only until the next open() or until m_form is reset.
    updater::UpdaterWindow* open(const QStringList& arguments)
    {
        m_gauge.clear();
        m_form = std::make_unique<updater::UpdaterWindow>(arguments);
        auto* gauge = m_form->findChild<QProgressBar*>("CGauge1");
        // Connected before the window is shown, so that the first step of the gauge is recorded
        // too. The signal comes only when the value changes, so a repeated value is not listed
        // twice.
        connect(gauge, &QProgressBar::valueChanged, this, [this](int v) { m_gauge << v; });
        m_form->show();
        return m_form.get();
    }

    // Runs the updater until it closes by itself.
    bool runToEnd(const QStringList& arguments = {"merrowindstu|merrowindstu|"})
    {
        // The spy is in place before the event loop runs again, and wait() then lets the updater
        // work. It returns false if the window is still open after 30 seconds, and the caller's
        // check fails.
        QSignalSpy closed(open(arguments), &updater::UpdaterWindow::closed);
        return closed.wait(30000);
    }

    QProgressBar* gauge() const { return m_form->findChild<QProgressBar*>("CGauge1"); }
    QStringList memo() const
    {
        return m_form->findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n', Qt::SkipEmptyParts);
    }

    // The common end of the failing runs: the old bytes are untouched, and there was exactly one
    // start, of the installed path and without arguments.
    void verifyOldStartedOnly()
    {
        QCOMPARE(readFile(executable()), kOld);
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(m_shell->opened[0].arguments, QStringList());
    }

private slots:
    void init()
    {
        qputenv("MW_SECOND_MS", "10");
        m_dir = new QTemporaryDir;
        m_payload = scriptProgram(started());
        QCOMPARE(m_payload.size(), kPayloadSize);
        m_programs = m_dir->filePath("programs");
        qputenv("XDG_DATA_HOME", m_programs.toLocal8Bit());
        // The programs' claims of this run only (another run's client is no copy here).
        QVERIFY(QDir().mkpath(m_dir->filePath("runtime")));
        qputenv("XDG_RUNTIME_DIR", m_dir->filePath("runtime").toLocal8Bit());
        m_install = m_programs + "/merrowindstu";
        m_root = m_dir->filePath("service");
        m_secret = m_dir->filePath("secret.key");
        m_public = ReleaseTool::keygen(m_secret);
        QCOMPARE(m_public.size(), 64);
        QVERIFY(writeFile(m_install + "/update_domain", "127.0.0.1"));
        QVERIFY(writeFile(executable(), kOld));
        m_dialogs = new FakeDialogs;
        m_shell = new RunningShell;
    }

    void cleanup()
    {
        m_form.reset();
        m_disk.release();
        qunsetenv("MW_UPDATE_DEADLINE_SCALE");
        qunsetenv("MW_START_LIMIT_MS");
        m_service.stop();
        delete m_shell;
        delete m_dialogs;
        delete m_dir;
    }

    void signedProgramReplacesTheOld()
    {
        qputenv("MW_SECOND_MS", "1000"); // the updater's waits at their real length
        serve(Signed);
        startService();
        // While the new program is being started, the previous one lies beside it.
        struct Watch : RunningShell {
            QString previous;
            QByteArray previousBytes;
            bool openProgram(const QString& program, const QStringList& arguments) override
            {
                previousBytes = readFile(previous);
                return RunningShell::openProgram(program, arguments);
            }
        };
        delete m_shell;
        auto* watch = new Watch;
        watch->previous = m_install + "/merrowindstu_old";
        m_shell = watch;
        QVERIFY(runToEnd());

        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(readFile(executable()), m_payload);
        QVERIFY(QFileInfo(executable()).isExecutable());
        QCOMPARE(watch->previousBytes, kOld);
        QCOMPARE(leftovers(), QStringList());
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].what, QStringLiteral("program"));
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(m_shell->opened[0].arguments, QStringList());

        QCOMPARE(gauge()->maximum(), 976);
        QCOMPARE(gauge()->minimum(), 0);
        QCOMPARE(m_gauge.last(), 976);
        QVERIFY(std::is_sorted(m_gauge.begin(), m_gauge.end()));
        QCOMPARE(memo().size(), 2);
        QCOMPARE(memo().at(0), QStringLiteral("프로그램을 업데이트 합니다."));
        QVERIFY2(memo().at(1).startsWith(QDir::toNativeSeparators(tempPrefix())), qPrintable(memo().at(1)));

        QCOMPARE(UpdateService::recordedWhenEnded(record(), 1),
                 QList<QByteArray>({"req --d0wnl0d--|download-123123|",
                                    "req /home/tollerbay/public_html/newprogram/merrowindstu/|merrowindstu.exe|0|",
                                    "req send", "end"}));
    }

    // Every way the download or its check can fail: the old program stays and is started.
    void failureKeepsTheOldProgram_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("sizeReply");
        QTest::addColumn<FileKind>("file");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("gaugeMaximum");

        const QString network = "고객님의 네트워크 환경 에러입니다.프로그램을 종료한후 다시 실행하시기 바랍니다. ";
        const QString sizeError = "파일 용량 에러입니다.";
        const QString badSignature = updater::UpdaterWindow::badSignatureText();
        QTest::newRow("service down") << "down"
                                      << "" << Signed << true << network << -1;
        QTest::newRow("port beyond 16 bits") << "port-wraps"
                                             << "" << Signed << true << network << -1;
        QTest::newRow("install folder read-only") << "read-only"
                                                  << "" << Signed << true << "파일 쓰기 오류입니다. " << -1;
        QTest::newRow("install folder full")
            << "disk-full"
            << "" << Signed << true << "고객님의 하드 공간이 부족하거나 디스크 에러입니다." << 976;
        QTest::newRow("trickling service") << "trickle"
                                           << "" << Signed << true << "" << 976;
        // The pace is kept whatever size is announced: no week of trickling.
        QTest::newRow("huge announcement, trickling") << "trickle"
                                                      << "4999999999" << Signed << true << "" << 4882812;
        QTest::newRow("greeting refused") << "wrong-greeting"
                                          << "" << Signed << true << "네크워크 에러 unit2-229" << -1;
        QTest::newRow("file missing") << "say-no"
                                      << "" << Signed << true << "해당 파일이 존재하지 않습니다." << -1;
        QTest::newRow("half sent") << "early-close"
                                   << "" << Signed << true << "" << 976;
        QTest::newRow("half sent, then reset") << "reset-body"
                                               << "" << Signed << true << "" << 976;
        // More bytes than announced can never be the announced file.
        QTest::newRow("size 0, then the file") << "oversized-size"
                                               << "0" << Signed << true << "" << -1;
        QTest::newRow("size below what is sent") << "oversized-size"
                                                 << "500000" << Signed << true << "" << 488;
        QTest::newRow("size beyond 31 bits, then short") << "oversized-size"
                                                         << "3000000000" << Signed << true << "" << 2929687;
        QTest::newRow("size 5000000000") << "oversized-size"
                                         << "5000000000" << Signed << true << sizeError << -1;
        QTest::newRow("size 4999999999 accepted, then short") << "oversized-size"
                                                              << "4999999999" << Signed << true << "" << 4882812;
        QTest::newRow("negative size") << "oversized-size"
                                       << "-1" << Signed << true << sizeError << -1;
        QTest::newRow("size not a number") << "oversized-size"
                                           << "lots" << Signed << true << "" << -1;
        QTest::newRow("wrong signature") << ""
                                         << "" << OtherKey << true << badSignature << 976;
        QTest::newRow("no signature") << ""
                                      << "" << Unsigned << true << badSignature << 976;
        QTest::newRow("truncated signature") << ""
                                             << "" << TruncatedSignature << true << badSignature << 976;
        QTest::newRow("changed after signing") << ""
                                               << "" << Tampered << true << badSignature << 976;
        // The signature covers the version: the program must say it is that one.
        QTest::newRow("signed for another version") << ""
                                                    << "" << OtherVersion << true << badSignature << 976;
        QTest::newRow("version changed after signing") << ""
                                                       << "" << VersionChanged << true << badSignature << 976;
        QTest::newRow("no key in the deployment")
            << ""
            << "" << Signed << false << updater::UpdaterWindow::noKeyText() << 976;
        const QString noProgram = updater::UpdaterWindow::selfTestFailedText();
        QTest::newRow("signed empty file") << ""
                                           << "" << SignedEmpty << true << noProgram << -1;
        QTest::newRow("signed build cut short") << ""
                                                << "" << CutBuild << true << noProgram << -1;
        QTest::newRow("signed build for another processor") << ""
                                                            << "" << ForeignBuild << true << noProgram << -1;
        QTest::newRow("signed program that is not ours") << ""
                                                         << "" << NotOurs << true << noProgram << 976;
        // Its answer is one line: more is refused at once, never held in memory.
        QTest::newRow("self-test floods its output") << ""
                                                     << "" << Floods << true << noProgram << 976;
        QTest::newRow("self-test says nothing") << ""
                                                << "" << Silent << true << noProgram << 976;
    }

    void failureKeepsTheOldProgram()
    {
        QFETCH(QString, variant);
        QFETCH(QString, sizeReply);
        QFETCH(FileKind, file);
        QFETCH(bool, key);
        QFETCH(QString, message);
        QFETCH(int, gaugeMaximum);

        serve(file);
        if (variant == "down") {
            writeDeployment(UpdateService::closedPort(), key);
        } else if (variant == "port-wraps") {
            startService();
            writeDeployment(int(m_service.port()) + 65536, key);
        } else if (variant == "read-only") {
            startService();
            writeDeployment(m_service.port(), key);
            if (!m_disk.makeReadOnly(m_install))
                QSKIP(qPrintable(m_disk.why()));
        } else if (variant == "disk-full") {
            // Room for the small files and the lock, not for the program.
            if (!m_disk.mount(m_install, 256))
                QSKIP(qPrintable(m_disk.why()));
            QVERIFY(writeFile(m_install + "/update_domain", "127.0.0.1"));
            QVERIFY(writeFile(executable(), kOld));
            startService();
            writeDeployment(m_service.port(), key);
        } else {
            if (variant == "trickle") // the pace's window of 60 s shortened to 0.6 s
                qputenv("MW_UPDATE_DEADLINE_SCALE", "0.01");
            startService(variant, sizeReply);
            writeDeployment(m_service.port(), key);
        }
        QVERIFY(runToEnd());

        QCOMPARE(m_dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        // The failure log of the install folder has what the person was told,
        // under the updater's name and version; where the folder takes no
        // file (read-only, full) the update fails as it would without a log.
        if (!message.isEmpty() && variant != "read-only" && variant != "disk-full") {
            QFile log(m_install + QStringLiteral("/log/merrowindstu.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString lines = QString::fromUtf8(log.readAll());
            const QString expectedLine = QStringLiteral("\tupdate " MW_CLIENT_VERSION "\tupdate\t")
                + QString(message).replace(u'\n', u' ').trimmed();
            QVERIFY2(lines.contains(expectedLine), qPrintable(lines));
        }
        for (const auto& shown : m_dialogs->messages)
            QCOMPARE(shown.kind, Dialogs::Kind::Error);
        verifyOldStartedOnly();
        QVERIFY(QFileInfo(executable()).size() == kOld.size());
        if (gaugeMaximum >= 0)
            QCOMPARE(gauge()->maximum(), gaugeMaximum);
        // No failure leaves a temporary file on a disk that may be full.
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(QFile(started()).size() == 0); // the new program never ran but for its self-test
    }

    // When the new program cannot take the old one's place, the old one stays.
    void replaceFailureKeepsTheOld()
    {
        serve(Signed);
        startService();
        // The old program gives way to a folder of the same name. The file inside keeps the folder
        // from being empty, and shows afterwards that nothing in it was removed or overwritten.
        QVERIFY(QFile::remove(executable()));
        QVERIFY(writeFile(executable() + "/inside", kOld)); // a folder in the program's place
        QVERIFY(runToEnd());
        QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::replaceFailedText()});
        QCOMPARE(readFile(executable() + "/inside"), kOld);
        // The updater still asks for the usual start of the installed path. The fake shell only
        // records it, so it does not matter that a folder lies there.
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(leftovers(), QStringList());
    }

    // A new program that passed its check but still does not start: the
    // previous one goes back in its place and is started.
    void newProgramThatDoesNotStartIsRolledBack()
    {
        serve(Signed);
        startService();
        // The fake shell now reports each start as failed, that of the restored program included.
        // Hence two starts of the same path are expected: first the new program, then the old one
        // put back.
        m_shell->result = false;
        QVERIFY(runToEnd());
        QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::restoredText()});
        QCOMPARE(readFile(executable()), kOld);
        QCOMPARE(m_shell->opened.size(), 2);
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(m_shell->opened[1].target, executable());
        QCOMPARE(leftovers(), QStringList());
    }

    // The new program counts as started only once it says that its login
    // window is on screen; a program that ends, crashes or stays silent past
    // the limit before that is ended and the previous one goes back and is
    // started, with the reason. start: what the script does when started
    // (empty: the client's real build, with platform as its platform plugin).
    void newProgramMustShowItsWindow_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("shows its login window") << kShows << QString() << 30000 << true;
        QTest::newRow("shows, then ends") << kShows + "; exit 1" << QString() << 30000 << true;
        QTest::newRow("crashes after taking its start file")
            << kHoldsStartFile + "; kill -SEGV $$" << QString() << 30000 << false;
        QTest::newRow("exits 1 after taking its start file")
            << kHoldsStartFile + "; exit 1" << QString() << 30000 << false;
        QTest::newRow("exits 1 without a word") << QByteArray("exit 1") << QString() << 1500 << false;
        QTest::newRow("stays silent past the limit")
            << kHoldsStartFile + "; echo $$ > \"$TEST_PID_FILE\"; sleep 60" << QString() << 1500 << false;
        QTest::newRow("client without its platform plugin") << QByteArray() << "nosuchplatform" << 30000 << false;
        QTest::newRow("client on screen") << QByteArray() << "offscreen" << 30000 << true;
    }

    void newProgramMustShowItsWindow()
    {
        QFETCH(QByteArray, start);
        QFETCH(QString, platform);
        QFETCH(int, limitMs);
        QFETCH(bool, kept);
        qputenv("MW_START_LIMIT_MS", QByteArray::number(limitMs));
        const QString pidFile = m_dir->filePath("silent.pid");
        m_shell->added.insert("TEST_PID_FILE", pidFile);
        if (!platform.isEmpty())
            m_shell->added.insert("QT_QPA_PLATFORM", platform);
        m_payload = start.isEmpty() ? clientBuild() : scriptProgram(started(), "echo 'merrowindstu 2.0'", start);
        // The client's build is signed with the version it is built with.
        serve(Signed, start.isEmpty() ? QStringLiteral(MW_CLIENT_VERSION) : QStringLiteral("2.0"));
        startService();
        QSignalSpy closed(open({"merrowindstu|merrowindstu|"}), &updater::UpdaterWindow::closed);
        QVERIFY(closed.wait(limitMs + 30000));
        if (kept) {
            QCOMPARE(m_dialogs->texts(), QStringList());
            QVERIFY(readFile(executable()) == m_payload);
            QCOMPARE(m_shell->opened.size(), 1);
        } else {
            QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::restoredText()});
            QCOMPARE(readFile(executable()), kOld);
            QCOMPARE(m_shell->opened.size(), 2);
            QCOMPARE(m_shell->opened[1].target, executable());
        }
        QCOMPARE(m_shell->opened[0].target, executable());
        if (!start.isEmpty())
            QCOMPARE(readFile(started()), QByteArray("started\n"));
        // A program that the updater gave up on runs no more.
        if (QFileInfo::exists(pidFile)) {
            const qint64 pid = readFile(pidFile).trimmed().toLongLong();
            QVERIFY(pid > 1);
            QTRY_VERIFY(!processRuns(pid));
        }
        QCOMPARE(leftovers(), QStringList());
    }

    // A copy of the program that runs (started before the updater held the
    // folder) is not met by the new one: the updater installs once it has ended.
    void runningCopyIsWaitedFor()
    {
        serve(Signed);
        startService();
        auto copy = std::make_unique<platform::InstanceClaim>(QStringLiteral("merrowindstu"));
        QCOMPARE(copy->state(), platform::InstanceClaim::State::Held);
        QSignalSpy closed(open({"merrowindstu|merrowindstu|"}), &updater::UpdaterWindow::closed);
        QTRY_VERIFY_WITH_TIMEOUT(memo().contains(updater::UpdaterWindow::programRunsText()), 20000);
        QTest::qWait(500);
        QCOMPARE(readFile(executable()), kOld);
        QVERIFY(m_shell->opened.isEmpty());
        QCOMPARE(closed.count(), 0);
        copy.reset();
        QVERIFY(closed.wait(30000));
        QCOMPARE(m_dialogs->texts(), QStringList());
        QCOMPARE(readFile(executable()), m_payload);
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(leftovers(), QStringList());
    }

    // The client's real build, signed with the version it is built with,
    // passes the self-test where its platform plugin comes up and is
    // installed; where it cannot create its application object (no such
    // plugin, no display for the one named) it fails the self-test and the
    // old program stays. The updater tries it in its own environment.
    void clientBuildIsInstalled_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("installs");
        QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << true;
        QTest::newRow("no such platform plugin") << QByteArray("nosuchplatform") << QByteArray() << false;
        QTest::newRow("xcb without a display") << QByteArray("xcb") << QByteArray(":249") << false;
    }

    void clientBuildIsInstalled()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        m_payload = clientBuild();
        QVERIFY(m_payload.size() > 1000000);
        serve(Signed, MW_CLIENT_VERSION);
        startService();
        const QByteArray oldPlatform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty()) {
            qputenv("DISPLAY", display);
            qunsetenv("WAYLAND_DISPLAY");
        }
        const bool ended = runToEnd();
        qputenv("QT_QPA_PLATFORM", oldPlatform);
        qputenv("DISPLAY", oldDisplay);
        if (!oldWayland.isEmpty())
            qputenv("WAYLAND_DISPLAY", oldWayland);
        QVERIFY(ended);
        QFETCH(bool, installs);
        if (!installs) {
            QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::selfTestFailedText()});
            verifyOldStartedOnly();
            QCOMPARE(leftovers(), QStringList());
            return;
        }
        QCOMPARE(m_dialogs->texts(), QStringList());
        QVERIFY(readFile(executable()) == m_payload);
        QCOMPARE(leftovers(), QStringList());
        QProcess self;
        self.start(executable(), {"--self-test"});
        QVERIFY(self.waitForFinished(30000));
        QCOMPARE(self.exitCode(), 0);
        QCOMPARE(self.readAllStandardOutput(), QByteArray("merrowindstu " MW_CLIENT_VERSION "\n"));
    }

    // The version the signature covers against the one the program in place
    // reports: a correctly signed older release served as new is refused and
    // the program in place stays and is started; the same or a newer one goes in.
    void releaseOlderThanTheInstalledIsRefused_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("installs");
        // How the programs end their answer's line (printf's escapes).
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("older") << "2.1"
                               << "2.0" << false << QByteArray("\\n");
        QTest::newRow("older by number, newer by text") << "2.10"
                                                        << "2.9" << false << QByteArray("\\n");
        QTest::newRow("older in its third number") << "2.0.1"
                                                   << "2.0" << false << QByteArray("\\n");
        QTest::newRow("the same") << "2.0"
                                  << "2.0" << true << QByteArray("\\n");
        QTest::newRow("the same, written longer") << "2.0.0"
                                                  << "2.0" << true << QByteArray("\\n");
        QTest::newRow("newer by number, older by text") << "1.9"
                                                        << "1.10" << true << QByteArray("\\n");
        // Windows writes a program's text output with CR LF line ends.
        QTest::newRow("newer, lines ended as on Windows") << "1.9"
                                                          << "2.0" << true << QByteArray("\\r\\n");
        QTest::newRow("older, lines ended as on Windows") << "2.1"
                                                          << "2.0" << false << QByteArray("\\r\\n");
    }

    void releaseOlderThanTheInstalledIsRefused()
    {
        QFETCH(QString, installed);
        QFETCH(QString, release);
        QFETCH(bool, installs);
        QFETCH(QByteArray, lineEnd);
        const QString oldStarted = m_dir->filePath("old-started");
        const QByteArray inPlace = "#!/bin/sh\nif [ \"$1\" = --self-test ]; then printf 'merrowindstu "
            + installed.toLatin1() + lineEnd + "'; exit 0; fi\necho started >> '" + oldStarted.toLocal8Bit() + "'\n";
        QVERIFY(writeFile(executable(), inPlace));
        QVERIFY(QFile::setPermissions(executable(), QFile::permissions(executable()) | QFileDevice::ExeOwner));
        m_payload = scriptProgram(started(), "printf 'merrowindstu " + release.toLatin1() + lineEnd + "'");
        serve(Signed, release);
        startService();
        QVERIFY(runToEnd());
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(leftovers(), QStringList());
        if (installs) {
            QCOMPARE(m_dialogs->texts(), QStringList());
            QCOMPARE(readFile(executable()), m_payload);
            // The release is started (the shell really starts it); the program
            // in place ran only for its self-test.
            QTRY_COMPARE(readFile(started()), QByteArray("started\n"));
            QCOMPARE(QFile(oldStarted).size(), 0);
        } else {
            QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::olderText()});
            QCOMPARE(readFile(executable()), inPlace);
            // The program in place is started; the release ran only for its self-test.
            QTRY_COMPARE(readFile(oldStarted), QByteArray("started\n"));
            QCOMPARE(QFile(started()).size(), 0);
        }
    }

    // A self-test that hangs after starting a process of its own is stopped,
    // at its time limit or when the student cancels: neither it nor what it
    // started goes on running.
    void stoppedSelfTestEndsItsChildren_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("no answer in time") << false;
        QTest::newRow("cancelled") << true;
    }

    void stoppedSelfTestEndsItsChildren()
    {
        QFETCH(bool, cancel);
        const QString parent = m_dir->filePath("parent.pid");
        const QString child = m_dir->filePath("child.pid");
        m_payload = scriptProgram(started(),
                                  "sleep 300 & echo $! > '" + child.toLocal8Bit() + "'; echo $$ > '"
                                      + parent.toLocal8Bit() + "'; sleep 300");
        serve(Signed);
        startService();
        if (!cancel) // the self-test's 30 s shortened to 1.5 s
            qputenv("MW_UPDATE_DEADLINE_SCALE", "0.05");
        auto* form = open({"merrowindstu|merrowindstu|"});
        QSignalSpy closed(form, &updater::UpdaterWindow::closed);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(parent).endsWith('\n') && readFile(child).endsWith('\n'), 20000);
        const qint64 parentPid = readFile(parent).trimmed().toLongLong();
        const qint64 childPid = readFile(child).trimmed().toLongLong();
        QVERIFY(parentPid > 0 && childPid > 0);
        auto runs = [](qint64 pid) {
            // A zombie waiting for its parent to collect it no longer runs.
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat == "<missing>")
                return false;
            const int close = stat.lastIndexOf(')');
            return close < 0 || stat.mid(close + 2, 1) != "Z";
        };
        QVERIFY(runs(parentPid) && runs(childPid));
        if (cancel) {
            QTest::mouseClick(form->findChild<QPushButton*>("Button2"), Qt::LeftButton);
            m_form.reset();
            QVERIFY(m_shell->opened.isEmpty());
        } else {
            QVERIFY(closed.wait(30000));
            QCOMPARE(m_dialogs->texts(), QStringList{updater::UpdaterWindow::selfTestFailedText()});
            verifyOldStartedOnly();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!runs(parentPid) && !runs(childPid), 5000);
        QCOMPARE(readFile(executable()), kOld);
        QCOMPARE(leftovers(), QStringList());
    }

    // Two updaters started together (a double click) in one install folder:
    // one downloads, installs and starts the program, the other leaves at once;
    // nothing of either is left behind.
    void twoUpdatersAtOnce()
    {
        // Two real processes are used here. The fakes of this process do not reach them, so the
        // installed script is really started and leaves its line in the record of starts.
        serve(Signed);
        startService("slow-body", {}, "0.005"); // 245 pieces: the download lasts over a second
        // The copy is changed for the children only. Their windows are kept off the screen even if
        // the tests themselves were told to use a real display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_programs);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("MW_SECOND_MS", "10");
        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->setProcessEnvironment(environment);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->start(QStringLiteral(MW_UPDATE_PATH), {"merrowindstu|merrowindstu|"});
        }
        for (QProcess* p : {&first, &second}) {
            // Both must end normally with code 0: finding another updater at work is no error for
            // the one that leaves.
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        QCOMPARE(readFile(executable()), m_payload);
        // Retried for a while, because the program may write its line only after the updater has
        // ended. A second start would have appended a second line.
        QTRY_COMPARE(readFile(started()), QByteArray("started\n"));
        QCOMPARE(UpdateService::recordedWhenEnded(record(), 1).last(), QByteArray("end"));
        // No second connection was made, so the updater that left did so before it asked the
        // service for anything.
        QVERIFY(UpdateService::recorded(record(), 2).isEmpty());
        QCOMPARE(leftovers(), QStringList());
    }

    // What a run that was killed (or lost its power) left in the install
    // folder neither blocks nor spoils the next run, and goes then: its lock,
    // its download, the previous program's copy. Whether the next download
    // works or not.
    void leftoversOfAKilledRunGo_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("serviceUp");
        QTest::newRow("updater killed during its download") << "killed" << true;
        QTest::newRow("lock file left empty") << "empty-lock" << true;
        QTest::newRow("lock file left empty, service down") << "empty-lock" << false;
        // Stale by its holder, not by its age or what it is.
        QTest::newRow("lock file left empty just now") << "young-lock" << true;
        QTest::newRow("lock a dangling link") << "dangling-lock" << true;
        QTest::newRow("lock a dangling link, service down") << "dangling-lock" << false;
        QTest::newRow("earlier downloads and previous copy") << "files" << true;
        QTest::newRow("earlier downloads and previous copy, service down") << "files" << false;
    }

    void leftoversOfAKilledRunGo()
    {
        QFETCH(QString, left);
        QFETCH(bool, serviceUp);
        serve(Signed);
        if (left == "killed") {
            startService("slow-body", {}, "0.02");
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_DATA_HOME", m_programs);
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            environment.insert("MW_SECOND_MS", "10");
            QProcess updater;
            updater.setProcessEnvironment(environment);
            updater.start(QStringLiteral(MW_UPDATE_PATH), {"merrowindstu|merrowindstu|"});
            QVERIFY(updater.waitForStarted());
            // Killed with part of the new program on the disk.
            QTRY_VERIFY_WITH_TIMEOUT(leftovers().contains("update.lock") && leftovers().size() == 2
                                         && QFileInfo(m_install + "/" + leftovers().filter("_tmp_").value(0)).size()
                                             > 0,
                                     20000);
            updater.kill();
            QVERIFY(updater.waitForFinished());
            m_service.stop();
        } else if (left == "young-lock") {
            QVERIFY(writeFile(m_install + "/update.lock", ""));
        } else if (left == "dangling-lock") {
            QVERIFY(QFile::link(m_dir->filePath("nowhere/update.lock"), m_install + "/update.lock"));
        } else if (left == "empty-lock") {
            QFile lock(m_install + "/update.lock");
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        } else {
            QVERIFY(writeFile(m_install + "/merrowindstu_old", "a previous program of an earlier run"));
            QVERIFY(writeFile(m_install + "/merrowindstu_tmp_1x2y3z", QByteArray(300000, 'p')));
            QVERIFY(writeFile(m_install + "/merrowindstu_tmp.exe", QByteArray(1000, 'q')));
        }
        QVERIFY(!leftovers().isEmpty());

        if (serviceUp)
            startService();
        else
            writeDeployment(UpdateService::closedPort(), true);
        QVERIFY(runToEnd());
        if (serviceUp) {
            QCOMPARE(m_dialogs->texts(), QStringList());
            QCOMPARE(readFile(executable()), m_payload);
        } else {
            QCOMPARE(m_dialogs->texts().size(), 1);
            QCOMPARE(readFile(executable()), kOld);
        }
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].target, executable());
        QCOMPARE(leftovers(), QStringList());
    }

    // The download is the user's alone from its first byte, whatever the
    // umask: no other user could hold it open to change it after its check.
    // The installed program runs for its user and is writable by nobody else.
    void newProgramIsNotOpenToOthers()
    {
        serve(Signed);
        startService("slow-body", {}, "0.005");
        struct OpenUmask {
            // With a umask of 0 a new file gets just the permissions its creator asks for, so
            // nothing but the updater's own care can restrict them. The umask holds for the whole
            // process, and the destructor restores it even when a check leaves the test early.
            mode_t before = ::umask(0);
            ~OpenUmask() { ::umask(before); }
        } openUmask;
        auto* form = open({"merrowindstu|merrowindstu|"});
        // The spy is set before the wait for the temporary file, and the slow sending keeps the
        // download running while its permissions are read.
        QSignalSpy closed(form, &updater::UpdaterWindow::closed);
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers().filter("_tmp_").isEmpty(), 20000);
        const QFileDevice::Permissions whileLoading =
            QFileInfo(m_install + "/" + leftovers().filter("_tmp_").value(0)).permissions();
        QVERIFY(closed.wait(30000));
        // The four bits for group and others are picked out and must all be unset. What the owner
        // may do is not compared here.
        QCOMPARE(
            whileLoading
                & (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
        QCOMPARE(readFile(executable()), m_payload);
        const QFileDevice::Permissions installed = QFileInfo(executable()).permissions();
        QVERIFY(installed.testFlag(QFileDevice::ExeOwner));
        QVERIFY(!installed.testFlag(QFileDevice::WriteGroup));
        QVERIFY(!installed.testFlag(QFileDevice::WriteOther));
    }

    // The fraction of a size reply is dropped.
    void sizeWithFraction()
    {
        serve(Signed);
        // The reply is "1000072.9" and must count as 1000072, the exact length of what is sent.
        // Rounded up to 1000073, it would leave the download one byte short and the old program in
        // place.
        startService("oversized-size", QString::number(kSignedSize) + ".9");
        QVERIFY(runToEnd());
        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(readFile(executable()), m_payload);
    }

    void cancelDuringDownload()
    {
        serve(Signed);
        startService("slow-body", {}, "0.02");
        auto* form = open({"merrowindstu|merrowindstu|"});
        // A value above 0 shows that part of the file has arrived, so the click hits a download
        // that is really under way.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gauge.isEmpty() && m_gauge.last() > 0, 20000);
        QSignalSpy closed(form, &updater::UpdaterWindow::closed);
        QTest::mouseClick(form->findChild<QPushButton*>("Button2"), Qt::LeftButton);
        // The click is handled before mouseClick() returns, so the signal must already be there
        // without a further wait.
        QCOMPARE(closed.count(), 1);
        QElapsedTimer clock;
        clock.start();
        m_form.reset(); // the download is abandoned at once
        // The whole download would take about 5 seconds. Destroying the window within 2 shows that
        // it does not wait for the rest.
        QVERIFY(clock.elapsed() < 2000);

        QCOMPARE(readFile(executable()), kOld);
        // A cancelled update starts nothing, not even the old program, unlike a failed one. The
        // temporary file and the lock are gone once the window is destroyed.
        QVERIFY(m_shell->opened.isEmpty());
        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(leftovers(), QStringList());
    }

    // Nothing to update with: the updater waits for cancel and starts nothing.
    void stallsUntilCancelled_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("addressFile");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("no parameter") << QStringList() << true << true;
        QTest::newRow("parameter too short") << QStringList{"ab|"} << true << true;
        QTest::newRow("address file missing") << QStringList{"merrowindstu|merrowindstu|"} << false << false;
    }

    void stallsUntilCancelled()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, addressFile);
        QFETCH(bool, downloads);
        serve(Signed);
        startService();
        // Without names the install folder is the programs folder itself.
        QVERIFY(writeFile(m_programs + "/deployment.ini", readFile(m_install + "/deployment.ini")));
        if (addressFile)
            QVERIFY(writeFile(m_programs + "/update_domain", "127.0.0.1"));
        else
            QVERIFY(QFile::remove(m_install + "/update_domain"));

        auto* form = open(arguments);
        auto* button1 = form->findChild<QPushButton*>("Button1");
        // The disabled button shows that the updater has begun its work by itself. Only from then
        // on does it mean something that nothing happens.
        QTRY_VERIFY(!button1->isEnabled());
        if (downloads) {
            // Even without names the updater talks to the service to the end of the connection,
            // but it must neither install nor start anything afterwards.
            QCOMPARE(UpdateService::recordedWhenEnded(record(), 1).last(), QByteArray("end"));
            QTest::qWait(200); // time for the worker's end to reach the window
        } else {
            // That nothing happens can only be seen after some time. Without an address there must
            // be no line in the memo and no connection to the service.
            QTest::qWait(200);
            QVERIFY(memo().isEmpty());
            QVERIFY(UpdateService::recorded(record(), 1).isEmpty());
        }
        QVERIFY(form->isVisible());
        QVERIFY(m_shell->opened.isEmpty());
        QVERIFY(m_dialogs->messages.isEmpty());

        QSignalSpy closed(form, &updater::UpdaterWindow::closed);
        QTest::mouseClick(form->findChild<QPushButton*>("Button2"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(readFile(executable()), kOld);
        QVERIFY(m_shell->opened.isEmpty());
    }

    // Names from the command line are names, not paths.
    void parameterIsSplit_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::newRow("both") << "merrowindstu|merrowindstu|"
                              << "merrowindstu"
                              << "merrowindstu";
        QTest::newRow("no trailing bar") << "prog|fold"
                                         << "prog"
                                         << "fold";
        QTest::newRow("empty fields dropped") << "||prog||fold|"
                                              << "prog"
                                              << "fold";
        // Four characters are still too few, although both parts are there. The shortest parameter
        // with two names that is tried here and accepted has nine.
        QTest::newRow("four characters") << "ab|c"
                                         << ""
                                         << "";
        // One bad name spoils the whole parameter: the folder name is refused as well, though it
        // would do by itself.
        QTest::newRow("path in a name") << "../../bin/sh|merrowindstu|"
                                        << ""
                                        << "";
    }

    void parameterIsSplit()
    {
        QFETCH(QString, parameter);
        QFETCH(QString, program);
        QFETCH(QString, folder);
        // The window is never shown. The names must be ready after construction alone, and no
        // update is started.
        updater::UpdaterWindow form({parameter});
        QCOMPARE(form.programName(), program);
        QCOMPARE(form.folderName(), folder);
    }

    void windowTextsAndPlaces()
    {
        updater::UpdaterWindow form({});
        QCOMPARE(form.windowTitle(), QStringLiteral("업데이트"));
        QCOMPARE(form.size(), QSize(361, 252));
        struct Expect {
            const char* name;
            QRect rect; // zero size: only the place is given
            QString text;
        };
        const Expect expected[] = {
            {"Image1", QRect(16, 16, 65, 57), {}},
            {"Label1", QRect(112, 24, 0, 0), "잠시 기다려 주시기 바랍니다."},
            {"Label2", QRect(96, 48, 0, 0), "프로그램 설정을 검사하는 중입니다."},
            {"Label3", QRect(40, 88, 0, 0), "업데이트가  필요하면 자동적으로 업데이트 합니다."},
            {"Memo1", QRect(16, 112, 329, 57), {}},
            {"CGauge1", QRect(16, 176, 329, 25), {}},
            {"Button1", QRect(88, 208, 73, 25), "접속"},
            {"Button2", QRect(208, 208, 75, 25), "취소"},
        };
        for (const Expect& e : expected) {
            auto* w = form.findChild<QWidget*>(e.name);
            QVERIFY2(w, e.name);
            // pos() counts from the parent widget, so the places hold only as long as the controls
            // lie directly on the form or in something at its origin.
            QCOMPARE(w->pos(), e.rect.topLeft());
            // QSize(0, 0) is null, which marks the labels: their place is compared and their size
            // is left open.
            if (!e.rect.size().isNull())
                QCOMPARE(w->size(), e.rect.size());
            if (!e.text.isEmpty())
                QCOMPARE(w->property("text").toString(), e.text);
        }
    }
};

int main(int argc, char** argv)
{
    // Without a chosen platform the windows stay off the screen, so the tests also run where there
    // is no display. It has to be set before the QApplication is made, which picks its platform
    // then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestUpdater t;
    // The number of failed tests becomes the exit code, so 0 means that none has failed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_updater.moc"
