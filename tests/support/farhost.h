#pragma once

// A test host of the test's own beside this machine: a network namespace
// with one address, reached from here over a link of the test's choice.
//  - direct: a veth pair, as fast as the machine;
//  - emulated: two vde2 switches with a tap each (one here, one in the
//    namespace) joined by vde2's wirefilter, which delays every frame,
//    drops a share of them and holds the link to a bandwidth, each way
//    (this kernel has no netem).
// The tests of a misbehaving network use it, and so does bench/save (a
// home line beside the academy's servers).
// The namespace is held by a process of its own (unshare), so it and all in
// it go away with that process; every process started here is told to end
// with the test (PR_SET_PDEATHSIG), should the test itself be killed.
// Servers run in it under launcher() (nsenter), listening on address().
// Needs root.
//
// Threads: built, started and stopped on the user-interface thread;
// blackHole() and abortConnections() only run commands and may run on any
// thread (a fault's deadline lifts the black hole while that thread waits).

#include "portprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include <memory>

class FarHost {
public:
    struct Link {
        bool emulated = false;
        int delayMs = 0;     // each way (emulated only)
        int lossPercent = 0; // each way (emulated only)
        // Bytes a second each way, 0 for as fast as the switches go
        // (emulated only); frames beyond it wait in wirefilter's queue.
        qint64 bytesPerSecond = 0;
    };

    FarHost() = default;
    ~FarHost() { stop(); }
    FarHost(const FarHost&) = delete;
    FarHost& operator=(const FarHost&) = delete;

    // The programs it needs, found on PATH or in /usr/sbin and /sbin; empty
    // when all are there, else what is missing.
    static QStringList missingTools()
    {
        QStringList missing;
        for (const char* name : {"unshare", "nsenter", "ip", "nft", "ss", "vde_switch", "wirefilter"})
            if (tool(QString::fromLatin1(name)).isEmpty())
                missing << QString::fromLatin1(name);
        return missing;
    }

    // False with error() set when some step fails (the steps done are undone
    // by stop()).
    bool start(const Link& link)
    {
        if (!pickAddresses())
            return false;
        const QString tag = QString::number(QCoreApplication::applicationPid());
        m_nearIf = QStringLiteral("mwn%1a").arg(tag);
        m_farIf = QStringLiteral("mwn%1b").arg(tag);

        // The namespace's holder.
        if (!launch(m_holder, tool("unshare"), {"--net", "--", tool("sleep"), "infinity"}))
            return false;
        // Until unshare has made it, the holder is still in this machine's
        // namespace: a link made now would land here.
        const QString own = namespaceOf(QStringLiteral("/proc/self/ns/net"));
        m_netns = QStringLiteral("/proc/%1/ns/net").arg(m_holder.processId());
        if (!waitFor(
                [&] {
                    const QString its = namespaceOf(m_netns);
                    return !its.isEmpty() && its != own;
                },
                "the namespace is not made"))
            return false;

        if (!link.emulated) {
            if (!run({tool("ip"), "link", "add", m_nearIf, "type", "veth", "peer", "name", m_farIf, "netns",
                      QString::number(m_holder.processId())}))
                return false;
            m_veth = true;
        } else {
            const QString nearSwitch = m_dir.filePath("near");
            QString farSwitch;
            // A switch reads its console from standard input and ends at its
            // end: the pipe stays open for the switch's life.
            if (!launch(m_nearSwitch, tool("vde_switch"), {"-s", nearSwitch, "-t", m_nearIf}))
                return false;
            if (!waitFor([&] { return quiet({tool("ip"), "link", "show", m_nearIf}); }, "no tap here"))
                return false;
            // The switch in the namespace now and then runs without ever
            // making its tap (seen in about half the runs of a loaded
            // machine, never by hand); a new one is tried, three times in all.
            bool farTap = false;
            for (int attempt = 0; attempt < 3 && !farTap; ++attempt) {
                end(m_farSwitch);
                farSwitch = m_dir.filePath(QStringLiteral("far%1").arg(attempt));
                if (!launch(m_farSwitch, tool("nsenter"),
                            launcher().mid(1) + QStringList{tool("vde_switch"), "-s", farSwitch, "-t", m_farIf}))
                    return false;
                farTap = waitFor(
                    [&] {
                        return quiet(launcher() + QStringList{tool("ip"), "link", "show", m_farIf});
                    },
                    "no tap in the namespace");
            }
            if (!farTap)
                return false;
            m_error.clear();
            m_wire.setProcessChannelMode(QProcess::MergedChannels);
            QStringList wire{"-v", nearSwitch + ':' + farSwitch,     "-d", QString::number(link.delayMs),
                             "-l", QString::number(link.lossPercent)};
            if (link.bytesPerSecond > 0)
                wire << "-b" << QString::number(link.bytesPerSecond);
            if (!launch(m_wire, tool("wirefilter"), wire))
                return false;
            QByteArray said;
            if (!waitFor(
                    [&] {
                        m_wire.waitForReadyRead(20);
                        said += m_wire.readAll();
                        return said.contains("starting");
                    },
                    "wirefilter does not start"))
                return false;
        }
        return run({tool("ip"), "addr", "add", m_near + "/30", "dev", m_nearIf})
            && run({tool("ip"), "link", "set", m_nearIf, "up"})
            && run(launcher() + QStringList{tool("ip"), "addr", "add", m_far + "/30", "dev", m_farIf})
            && run(launcher() + QStringList{tool("ip"), "link", "set", m_farIf, "up"})
            && run(launcher() + QStringList{tool("ip"), "link", "set", "lo", "up"});
    }

    void stop()
    {
        for (QProcess* p : {&m_wire, &m_farSwitch, &m_nearSwitch})
            end(*p);
        if (m_veth)
            quiet({tool("ip"), "link", "del", m_nearIf});
        m_veth = false;
        end(m_holder);
    }

    QString error() const { return m_error; }
    // The far host's address, and this machine's on the link.
    QString address() const { return m_far; }
    QString nearAddress() const { return m_near; }
    // A command line prefix that runs a program in the far host.
    QStringList launcher() const { return {tool("nsenter"), "--net=" + m_netns, "--"}; }

    // The far host drops every packet that reaches it (on), or takes them
    // again (off).
    bool blackHole(bool on) const
    {
        const QStringList nft = launcher() + QStringList{tool("nft")};
        if (!on)
            return quiet(nft + QStringList{"delete", "table", "inet", "blackhole"});
        return quiet(nft + QStringList{"add", "table", "inet", "blackhole"})
            && quiet(nft
                     + QStringList{"add", "chain", "inet", "blackhole", "input",
                                   "{ type filter hook input priority 0 ; policy drop ; }"});
    }

    // Breaks off every connection of this machine to the far host, as a
    // link that has come back finds them: a client waiting on one is told.
    void abortConnections() const { quiet({tool("ss"), "-K", "-t", "dst", m_far}); }

private:
    static QString tool(const QString& name)
    {
        QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        return path;
    }
    static QString tool(const char* name) { return tool(QString::fromLatin1(name)); }

    // "net:[inode]" of a /proc/.../ns/net link, empty when it cannot be read
    // (QFileInfo::symLinkTarget would prefix the link's own folder).
    static QString namespaceOf(const QString& link)
    {
        char target[64];
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
        return n > 0 ? QString::fromLatin1(target, int(n)) : QString();
    }

    // A /30 of 10/8 that this machine does not use: two addresses on the link.
    bool pickAddresses()
    {
        const qint64 pid = QCoreApplication::applicationPid();
        for (int attempt = 0; attempt < 10; ++attempt) {
            const qint64 index = (pid + attempt * 7919) % (50 * 256 * 64);
            const QString net = QStringLiteral("10.%1.%2.").arg(200 + index / (256 * 64)).arg((index / 64) % 256);
            const int base = int(index % 64) * 4;
            QProcess probe;
            probe.start(tool("ip"), {"-o", "-4", "addr", "show", "to", net + QString::number(base) + "/30"});
            probe.waitForFinished(5000);
            QProcess routes;
            routes.start(tool("ip"), {"-4", "route", "show", "match", net + QString::number(base + 1)});
            routes.waitForFinished(5000);
            if (probe.readAll().trimmed().isEmpty() && !routes.readAll().contains(net.toLatin1())) {
                m_near = net + QString::number(base + 1);
                m_far = net + QString::number(base + 2);
                return true;
            }
        }
        m_error = QStringLiteral("no free address of 10/8 for the test host");
        return false;
    }

    bool launch(QProcess& process, const QString& program, const QStringList& arguments)
    {
#ifdef Q_OS_LINUX
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        if (process.processChannelMode() != QProcess::MergedChannels) {
            // A switch's console prompts go nowhere; what goes wrong is seen.
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process.start(program, arguments);
        if (!process.waitForStarted(10000)) {
            m_error = program + QStringLiteral(" does not start: ") + process.errorString();
            return false;
        }
        return true;
    }

    static void end(QProcess& process)
    {
        endProcess(process);
    }

    // Runs a command to its end; false when it fails (what it said in error()).
    bool run(const QStringList& command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.first(), command.mid(1));
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        m_error = command.join(' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    static bool quiet(const QStringList& command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.first(), command.mid(1));
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    template <typename Predicate>
    bool waitFor(Predicate ready, const char* failure)
    {
        const QDeadlineTimer deadline(5000);
        while (!ready()) {
            if (deadline.hasExpired()) {
                m_error = QString::fromLatin1(failure);
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/mwfar-XXXXXX")};
    QProcess m_holder;
    QProcess m_nearSwitch;
    QProcess m_farSwitch;
    QProcess m_wire;
    QString m_netns;
    QString m_near;
    QString m_far;
    QString m_nearIf;
    QString m_farIf;
    QString m_error;
    bool m_veth = false;
};
