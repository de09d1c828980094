// The single-instance rule between real processes: copies of one user settle
// it among themselves (exactly one runs, the other says so once and ends),
// while copies of other users run beside them untouched. The copies are
// instance_probe processes (see instance_probe.cpp); other users are made up
// uids, which only root may take.

#include "fakes.h"

#include "app/mainwindow.h"
#include "core/logincontext.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <memory>
#include <unistd.h>

namespace {

// Uids no account of this machine is likely to use.
constexpr uid_t kAlice = 47101;
constexpr uid_t kBob = 47102;

const QString kRefusal = QStringLiteral("중복접속은 허용되지 않습니다.");

// What one copy said about itself.
struct Outcome {
    QString uid;
    QStringList messages;
    QString verdict; // "running", "refused", or empty when it said neither
};

} // namespace

class TstSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void copiesOfOneUserLetExactlyOneRun();
    void copiesOfTwoUsersRunSideBySide();
    void lookalikeProgram_data();
    void lookalikeProgram();

private:
    // A home, a runtime folder and a configuration folder of the user's own.
    QProcessEnvironment environmentFor(uid_t uid);
    std::unique_ptr<QProcess> startCopy(uid_t uid);
    static Outcome outcome(QProcess& copy);
    static void endCopy(QProcess& copy);

    QTemporaryDir m_dir;
    QString m_probe;
};

void TstSingleInstance::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Made-up users must reach the probe: a copy of it in a folder open to all.
    QVERIFY(QFile::setPermissions(m_dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup));
    m_probe = m_dir.filePath(QFileInfo(QStringLiteral(MW_INSTANCE_PROBE)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(MW_INSTANCE_PROBE), m_probe));
    // This process runs the rule too; its claim goes to a folder of the test's own.
    const QString runtime = m_dir.filePath(QStringLiteral("runtime-self"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QProcessEnvironment TstSingleInstance::environmentFor(uid_t uid)
{
    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(uid));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime-%1").arg(uid));
    for (const QString& folder : {home, runtime}) {
        if (QFileInfo::exists(folder))
            continue;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (uid != getuid() && ::chown(QFile::encodeName(folder).constData(), uid, uid) != 0)
            qWarning("cannot hand %s to uid %u", qPrintable(folder), unsigned(uid));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The test's audio server is not another user's to reach.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

std::unique_ptr<QProcess> TstSingleInstance::startCopy(uid_t uid)
{
    auto copy = std::make_unique<QProcess>();
    copy->setProcessEnvironment(environmentFor(uid));
    copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (uid != getuid()) {
        copy->setChildProcessModifier([uid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    copy->start(m_probe, {});
    return copy;
}

Outcome TstSingleInstance::outcome(QProcess& copy)
{
    Outcome result;
    while (result.verdict.isEmpty()) {
        if (!copy.canReadLine() && !copy.waitForReadyRead(60000))
            break;
        while (copy.canReadLine()) {
            const QString line = QString::fromUtf8(copy.readLine()).trimmed();
            if (line.startsWith(QLatin1String("uid ")))
                result.uid = line.mid(4);
            else if (line.startsWith(QLatin1String("message ")))
                result.messages << line.mid(8);
            else if (line == QLatin1String("running") || line == QLatin1String("refused"))
                result.verdict = line;
        }
    }
    return result;
}

void TstSingleInstance::endCopy(QProcess& copy)
{
    copy.closeWriteChannel();
    if (!copy.waitForFinished(30000))
        copy.kill();
    copy.waitForFinished();
}

static QString refusalLine()
{
    return QStringLiteral("%1 %2").arg(int(Dialogs::Kind::Error)).arg(kRefusal);
}

void TstSingleInstance::copiesOfOneUserLetExactlyOneRun()
{
    // Two copies asked at once: one holds the claim, the other is refused.
    auto first = startCopy(getuid());
    auto second = startCopy(getuid());
    const Outcome a = outcome(*first);
    const Outcome b = outcome(*second);
    QStringList verdicts{a.verdict, b.verdict};
    verdicts.sort();
    QCOMPARE(verdicts, (QStringList{QStringLiteral("refused"), QStringLiteral("running")}));
    QProcess& running = a.verdict == QLatin1String("running") ? *first : *second;
    QProcess& refused = a.verdict == QLatin1String("running") ? *second : *first;
    const Outcome& ran = a.verdict == QLatin1String("running") ? a : b;
    const Outcome& left = a.verdict == QLatin1String("running") ? b : a;
    QVERIFY(ran.messages.isEmpty());
    QCOMPARE(left.messages, QStringList{refusalLine()});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 0);
    QCOMPARE(running.state(), QProcess::Running);

    // The claim goes with its process, also when that is killed.
    running.kill();
    QVERIFY(running.waitForFinished(30000));
    auto third = startCopy(getuid());
    const Outcome c = outcome(*third);
    QCOMPARE(c.verdict, QStringLiteral("running"));
    QVERIFY(c.messages.isEmpty());
    endCopy(*third);
}

void TstSingleInstance::copiesOfTwoUsersRunSideBySide()
{
    if (!platform::isRoot())
        QSKIP("starting copies as two other users needs root");
    auto alice = startCopy(kAlice);
    const Outcome a = outcome(*alice);
    QCOMPARE(a.uid, QString::number(kAlice));
    QCOMPARE(a.verdict, QStringLiteral("running"));

    // Another user's copy neither blocks nor is blocked.
    auto bob = startCopy(kBob);
    const Outcome b = outcome(*bob);
    QCOMPARE(b.uid, QString::number(kBob));
    QCOMPARE(b.verdict, QStringLiteral("running"));
    QVERIFY(b.messages.isEmpty());

    // A second copy of the first user is refused, with the message once.
    auto aliceAgain = startCopy(kAlice);
    const Outcome again = outcome(*aliceAgain);
    QCOMPARE(again.uid, QString::number(kAlice));
    QCOMPARE(again.verdict, QStringLiteral("refused"));
    QCOMPARE(again.messages, QStringList{refusalLine()});
    QVERIFY(aliceAgain->waitForFinished(30000));

    // A third user (this process) under the same name runs beside both.
    {
        FakeDialogs dialogs;
        MainWindow form1;
        loginContext().exeName = QFileInfo(m_probe).fileName();
        form1.quitIfAlreadyRunning();
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(!form1.quitRequested());
    }

    QCOMPARE(alice->state(), QProcess::Running);
    QCOMPARE(bob->state(), QProcess::Running);
    endCopy(*alice);
    endCopy(*bob);
    QCOMPARE(alice->exitCode(), 0);
    QCOMPARE(bob->exitCode(), 0);
}

void TstSingleInstance::lookalikeProgram_data()
{
    QTest::addColumn<bool>("sameUser");
    QTest::addColumn<int>("messages");
    QTest::newRow("of this user") << true << 1;
    QTest::newRow("of another user") << false << 0;
}

void TstSingleInstance::lookalikeProgram()
{
    // A program whose name holds ours counts as a copy, but only the user's own.
    QFETCH(bool, sameUser);
    QFETCH(int, messages);
    if (!sameUser && !platform::isRoot())
        QSKIP("starting a program as another user needs root");
    const QString own = QStringLiteral("mwlookalike");
    const QString lookalike = m_dir.filePath(QStringLiteral("x") + own);
    if (!QFileInfo::exists(lookalike))
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), lookalike));
    QProcess other;
    other.setProgram(lookalike);
    other.setArguments({QStringLiteral("60")});
    if (!sameUser) {
        other.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kBob) != 0 || ::setuid(kBob) != 0)
                ::_exit(126);
        });
    }
    other.start();
    QVERIFY(other.waitForStarted());

    FakeDialogs dialogs;
    MainWindow form1;
    loginContext().exeName = own;
    form1.quitIfAlreadyRunning();
    other.kill();
    other.waitForFinished();

    QCOMPARE(dialogs.messages.size(), messages);
    QCOMPARE(form1.quitRequested(), messages > 0);
    if (messages)
        QCOMPARE(dialogs.messages.at(0).text, kRefusal);
}

QTEST_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
