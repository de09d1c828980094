// The main program's version check against the academy's real update service
// and its misbehaving variants.

#include "fakes.h"
#include "smalldisk.h"
#include "updateservice.h"

#include "core/deploymentsettings.h"
#include "core/logincontext.h"
#include "core/update/updatelock.h"
#include "core/update/updateprotocol.h"
#include "core/update/versioncheck.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString kMarker = QStringLiteral("--v3rs10n--");
const QByteArray kVersionQuery = "--v3rs10n--|program-1231|/home/tollerbay/public_html/newprogram/"
                                 "merrowindstu/merrowindstu.ver|extra|extra|";
} // namespace

class TestVersionCheck : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_install;
    QString m_root;
    FakeDialogs* m_dialogs = nullptr;
    FakeShell* m_shell = nullptr;
    UpdateService m_service;
    SmallDisk m_disk;

    QString versionFile() const { return m_install + "/merrowindstu.ver"; }
    QString record() const { return m_dir->filePath("record"); }

    void startService(const QString& variant = {}, const QString& pause = {})
    {
        UpdateService::Options o;
        o.root = m_root;
        o.marker = kMarker;
        o.variant = variant;
        o.record = record();
        o.pause = pause;
        QVERIFY(m_service.start(o, m_dir->filePath("port")));
        useService(m_service.port());
    }

    void useService(quint16 port)
    {
        DeploymentSettings d;
        d.requestMarker = kMarker;
        d.updatePort = port;
        setDeployment(d);
    }

    void announce(const QByteArray& version) { QVERIFY(writeFile(m_root + "/merrowindstu/merrowindstu.ver", version)); }

    // What the start-up does: check, and hand over when a new version is announced.
    bool startOnce()
    {
        if (versioncheck::updateAnnounced(m_install) != versioncheck::Announcement::NewVersion)
            return false;
        versioncheck::startUpdater(m_install);
        return true;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        m_install = m_dir->filePath("install");
        m_root = m_dir->filePath("service");
        QVERIFY(writeFile(m_install + "/update_domain", "127.0.0.1"));
        QDir().mkpath(m_root + "/merrowindstu");
        m_dialogs = new FakeDialogs;
        m_shell = new FakeShell;
        resetLoginContext();
    }

    void cleanup()
    {
        m_disk.release();
        qunsetenv("MW_UPDATE_UNRECORDED");
        qunsetenv("MW_SYSCONF_DIR");
        m_service.stop();
        delete m_shell;
        delete m_dialogs;
        delete m_dir;
    }

    void versionQueryBytesAsTheServiceSawThem()
    {
        announce("1.0");
        startService();
        QString address;
        QVERIFY(versioncheck::GetServerIP(m_install, &address));
        QCOMPARE(address, QStringLiteral("127.0.0.1"));
        QCOMPARE(versioncheck::ClientSocket("program", address, "merrowindstu", "merrowindstu", m_service.port(),
                                            versionFile()),
                 3);
        QCOMPARE(UpdateService::recordedWhenEnded(record(), 1), QList<QByteArray>({"req " + kVersionQuery, "end"}));
    }

    // A package names the service for every user in /etc; the user's own
    // install folder comes first.
    void hostFromTheSystemFolder_data()
    {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("system");
        QTest::newRow("the system's only") << QByteArray() << QByteArray("127.0.0.1");
        QTest::newRow("the install folder's before the system's")
            << QByteArray("127.0.0.1") << QByteArray("no-such-host.invalid");
        QTest::newRow("the install folder's only") << QByteArray("127.0.0.1") << QByteArray();
    }

    void hostFromTheSystemFolder()
    {
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, system);
        const QString etc = m_dir->filePath("etc");
        QVERIFY(QDir().mkpath(etc + "/merrowindstu"));
        qputenv("MW_SYSCONF_DIR", etc.toLocal8Bit());
        QVERIFY(QFile::remove(m_install + "/update_domain"));
        if (!own.isEmpty())
            QVERIFY(writeFile(m_install + "/update_domain", own));
        if (!system.isEmpty())
            QVERIFY(writeFile(etc + "/merrowindstu/update_domain", system));

        announce("1.0");
        startService();
        QString address;
        QVERIFY(versioncheck::GetServerIP(m_install, &address));
        QCOMPARE(address, QStringLiteral("127.0.0.1"));
        QCOMPARE(versioncheck::updateAnnounced(m_install), versioncheck::Announcement::NewVersion);
    }

    void firstStartHandsOverThenUnchangedDoesNot()
    {
        announce("1.0");
        startService();
        QVERIFY(!QFile::exists(versionFile()));

        QVERIFY(startOnce());
        QCOMPARE(readFile(versionFile()), QByteArray("1.0"));
        QCOMPARE(loginContext().updateAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(m_shell->opened[0].what, QStringLiteral("program"));
        QCOMPARE(m_shell->opened[0].target, m_install + "/update");
        QCOMPARE(m_shell->opened[0].arguments, QStringList{"merrowindstu|merrowindstu|"});

        QVERIFY(!startOnce());
        QCOMPARE(m_shell->opened.size(), 1);
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void versionRecordedWhole_data()
    {
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("ten bytes") << QByteArray("2024.12.31") << QByteArray("2024.12.31");
        QTest::newRow("beyond ten bytes") << QByteArray("2024.12.31-b") << QByteArray("2024.12.31");
        QTest::newRow("zero byte ends the text") << QByteArray("1.1\0junk", 8) << QByteArray("1.1");
        // Recorded as received and compared whole at the next start: no hand-off at every start.
        QTest::newRow("line break inside") << QByteArray("1.0\n2.0") << QByteArray("1.0\n2.0");
        QTest::newRow("carriage return and line break") << QByteArray("3.0\r\n") << QByteArray("3.0\r\n");
        QTest::newRow("path and blanks") << QByteArray("../x y|z") << QByteArray("../x y|z");
        QTest::newRow("not ASCII") << QByteArray("\xb9\xf6\xc0\xfc\xff") << QByteArray("\xb9\xf6\xc0\xfc\xff");
    }

    void versionRecordedWhole()
    {
        QFETCH(QByteArray, announced);
        QFETCH(QByteArray, recorded);
        announce(announced);
        startService();
        QVERIFY(writeFile(versionFile(), "0.9"));
        QVERIFY(startOnce());
        QCOMPARE(readFile(versionFile()), recorded);
        QVERIFY(!startOnce());
        QCOMPARE(m_shell->opened.size(), 1);
    }

    // A reply that comes in two pieces is read whole before it is compared or recorded.
    void replyInTwoPiecesIsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("handsOver");
        QTest::newRow("new version") << QByteArray("0.9") << true;
        QTest::newRow("unchanged version") << QByteArray("abcdefgh") << false;
    }

    void replyInTwoPiecesIsReadWhole()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, handsOver);
        announce("abcdefgh");
        startService("split-reply", "0.5");
        QVERIFY(writeFile(versionFile(), before));
        QCOMPARE(startOnce(), handsOver);
        QCOMPARE(readFile(versionFile()), QByteArray("abcdefgh"));
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    // However the service ends its reply, the version is read whole and
    // soon: one that leaves the close to the client (the client closes after
    // the quiet time), and one that takes the end of the client's stream for
    // the client leaving (the client never ends its side before the reply).
    void serviceEndsTheReplyItsOwnWay_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("waits for the client's close") << "client-closes";
        QTest::newRow("reads a half-close as leaving") << "half-close-leaves";
        QTest::newRow("closes after its reply") << "";
    }

    void serviceEndsTheReplyItsOwnWay()
    {
        QFETCH(QString, variant);
        announce("2.0");
        startService(variant);
        QVERIFY(writeFile(versionFile(), "1.0"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(startOnce());
        QVERIFY2(clock.elapsed() < updateprotocol::kReplyQuietMs + 700, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readFile(versionFile()), QByteArray("2.0"));
        // The query was all the client sent; nothing came after it.
        QCOMPARE(UpdateService::recordedWhenEnded(record(), 1), QList<QByteArray>({"req " + kVersionQuery, "end"}));
    }

    // A reply that stops after its first bytes ends after the quiet time
    // with what came: a service that sends no more has said all it will.
    void replyEndsAfterItsQuietTime()
    {
        announce("abcdefgh");
        startService("half-reply");
        QVERIFY(writeFile(versionFile(), "0.9"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(startOnce());
        QVERIFY2(clock.elapsed() < updateprotocol::kReplyQuietMs + 700, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readFile(versionFile()), QByteArray("abcd"));
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    // An install folder that takes no file: the announced version cannot be
    // recorded, so the hand-off comes once in this chain of starts, not again.
    void unrecordableVersionHandsOverOnce_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("read-only") << false;
        QTest::newRow("full") << true;
    }

    void unrecordableVersionHandsOverOnce()
    {
        QFETCH(bool, full);
        announce("2.0");
        startService();
        if (full) {
            if (!m_disk.mount(m_install, 64))
                QSKIP(qPrintable(m_disk.why()));
            QVERIFY(writeFile(m_install + "/update_domain", "127.0.0.1"));
            QVERIFY(writeFile(versionFile(), "1.0"));
            QVERIFY(m_disk.fill());
        } else {
            QVERIFY(writeFile(versionFile(), "1.0"));
            if (!m_disk.makeReadOnly(m_install))
                QSKIP(qPrintable(m_disk.why()));
        }
        QVERIFY(startOnce());
        QCOMPARE(readFile(versionFile()), QByteArray("1.0"));
        QVERIFY(!startOnce());
        QVERIFY(!startOnce());
        QCOMPARE(m_shell->opened.size(), 1);
        QCOMPARE(readFile(versionFile()), QByteArray("1.0"));
        QVERIFY(m_dialogs->messages.isEmpty());

        // Another version announced later gets its one hand-off too.
        announce("3.0");
        QVERIFY(startOnce());
        QVERIFY(!startOnce());
        QCOMPARE(m_shell->opened.size(), 2);
    }

    // What a killed updater left in the install folder goes at the next
    // start, unless an updater is at work there.
    void startClearsWhatAKilledUpdaterLeft_data()
    {
        QTest::addColumn<bool>("updaterRuns");
        QTest::addColumn<QString>("lock");
        // A lock that no running process holds is stale however young it is.
        QTest::newRow("lock left empty long ago") << false << "old";
        QTest::newRow("lock left empty just now") << false << "young";
        QTest::newRow("lock a dangling link") << false << "dangling";
        QTest::newRow("an updater runs") << true << "";
    }

    void startClearsWhatAKilledUpdaterLeft()
    {
        QFETCH(bool, updaterRuns);
        QFETCH(QString, lock);
        announce("1.0");
        startService();
        QVERIFY(writeFile(versionFile(), "1.0"));
        const QStringList left{"merrowindstu_old", "merrowindstu_tmp_4k2j9", "merrowindstu_tmp.exe"};
        for (const QString& name : left)
            QVERIFY(writeFile(m_install + "/" + name, "left by a killed run"));
        // Not a download of the updater's: it stays.
        QVERIFY(writeFile(m_install + "/merrowindstu_tmpx", "someone's file"));
        std::unique_ptr<platform::FileHold> running;
        if (updaterRuns) {
            updatelock::Outcome outcome = updatelock::Outcome::Unwritable;
            running = updatelock::acquire(m_install, &outcome);
            QVERIFY(running);
        } else if (lock == "dangling") {
            QVERIFY(QFile::link(m_install + "/gone/update.lock", m_install + "/update.lock"));
        } else if (lock == "young") {
            QVERIFY(writeFile(m_install + "/update.lock", ""));
        } else {
            // Left empty by a kill while it was being made.
            QVERIFY(writeFile(m_install + "/update.lock", ""));
            QFile lock(m_install + "/update.lock");
            QVERIFY(lock.open(QIODevice::Append));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        }
        QVERIFY(!startOnce());
        QStringList expected{"merrowindstu.ver", "merrowindstu_tmpx", "update_domain"};
        if (updaterRuns)
            expected = QStringList{"merrowindstu.ver",       "merrowindstu_old",  "merrowindstu_tmp.exe",
                                   "merrowindstu_tmp_4k2j9", "merrowindstu_tmpx", "update.lock",
                                   "update_domain"};
        QCOMPARE(QDir(m_install).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    // A service that closes without a word announces the empty version.
    void closedWithoutAnswer_data()
    {
        QTest::addColumn<bool>("recordedBefore");
        QTest::addColumn<bool>("handsOver");
        QTest::newRow("fresh install") << false << false;
        QTest::newRow("version recorded") << true << true;
    }

    void closedWithoutAnswer()
    {
        QFETCH(bool, recordedBefore);
        QFETCH(bool, handsOver);
        startService(); // no version file on the service: it closes at once
        if (recordedBefore)
            QVERIFY(writeFile(versionFile(), "1.0"));
        QCOMPARE(startOnce(), handsOver);
        if (recordedBefore)
            QCOMPARE(readFile(versionFile()), QByteArray());
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    // The start goes on without a message and within the time limits.
    void serviceDownOrSilent_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("down") << QString() << 0;
        QTest::newRow("silent") << "no-answer" << updateprotocol::kReplyTimeoutMs - 200;
        QTest::newRow("no name file") << "no-name-file" << 0;
    }

    void serviceDownOrSilent()
    {
        QFETCH(QString, variant);
        QFETCH(int, atLeastMs);
        announce("1.0");
        if (variant == "no-answer")
            startService(variant);
        else
            useService(UpdateService::closedPort());
        if (variant == "no-name-file")
            QVERIFY(QFile::remove(m_install + "/update_domain"));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!startOnce());
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= atLeastMs, qPrintable(QString::number(took)));
        QVERIFY2(took < updateprotocol::kReplyTimeoutMs + 1500, qPrintable(QString::number(took)));
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(m_shell->opened.isEmpty());
        QVERIFY(!QFile::exists(versionFile()));
        if (variant == "no-answer") // the query went out whole; the silence counted as a close
            QCOMPARE(UpdateService::recordedWhenEnded(record(), 1), QList<QByteArray>({"req " + kVersionQuery, "end"}));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestVersionCheck t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_versioncheck.moc"
