#include "core/update/starthandshake.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace starthandshake {

namespace {

constexpr int kDefaultLimitMs = 30000;

QString runPath(const QString& base)
{
    return base + QStringLiteral(".run");
}

QString shownPath(const QString& base)
{
    return base + QStringLiteral(".shown");
}

// The program's side: the path it was given and its hold on PATH.run, for
// the life of the process.
struct ProgramSide {
    QString base;
    std::unique_ptr<platform::FileHold> hold;
};

ProgramSide& programSide()
{
    static ProgramSide side;
    return side;
}

} // namespace

QByteArray variableName()
{
    return QByteArrayLiteral("MW_START_HANDSHAKE");
}

int limitMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MW_START_LIMIT_MS", &ok);
    return ok && ms > 0 ? ms : kDefaultLimitMs;
}

void begin()
{
    const QString base = qEnvironmentVariable(variableName().constData());
    if (base.isEmpty())
        return;
    qunsetenv(variableName().constData());
    ProgramSide& side = programSide();
    side.base = base;
    side.hold = std::make_unique<platform::FileHold>(
        runPath(base), QByteArrayLiteral("program ") + QByteArray::number(QCoreApplication::applicationPid()));
}

bool startedByUpdater()
{
    return !programSide().base.isEmpty();
}

void reportShown()
{
    ProgramSide& side = programSide();
    if (side.base.isEmpty())
        return;
    QFile shown(shownPath(side.base));
    if (shown.open(QIODevice::WriteOnly))
        shown.close();
}

Watch::Watch(const QString& basePath) : m_base(basePath) {}

Watch::~Watch()
{
    withdraw();
    QFile::remove(shownPath(m_base));
    // A hold that its program keeps is no obstacle: the file goes by its name.
    QFile::remove(runPath(m_base));
}

void Watch::offer()
{
    qputenv(variableName().constData(), QFile::encodeName(m_base));
    m_offered = QDateTime::currentMSecsSinceEpoch();
}

void Watch::withdraw()
{
    qunsetenv(variableName().constData());
}

Watch::State Watch::poll()
{
    if (QFileInfo::exists(shownPath(m_base)))
        return State::Shown;
    // Taken and then let go: the program ended (its hold goes with it). Only
    // a file that names its program counts, so that a program between making
    // the file and taking its lock is not mistaken for one that has ended.
    if (platform::FileHold::noteOf(runPath(m_base)).startsWith("program ")) {
        platform::FileHold probe(runPath(m_base), QByteArrayLiteral("updater"));
        if (probe.state() == platform::FileHold::State::Held)
            return QFileInfo::exists(shownPath(m_base)) ? State::Shown : State::Ended;
    }
    if (QDateTime::currentMSecsSinceEpoch() - m_offered >= limitMs())
        return State::Silent;
    return State::Waiting;
}

void Watch::endProgram()
{
    const QByteArray note = platform::FileHold::noteOf(runPath(m_base));
    if (!note.startsWith("program "))
        return;
    bool ok = false;
    const qint64 pid = note.mid(8).toLongLong(&ok);
    if (ok && pid != QCoreApplication::applicationPid())
        platform::endProcess(pid);
}

QString newBasePath(const QString& installFolder)
{
    return QDir(installFolder)
        .filePath(QStringLiteral("update.start.") + QString::number(QRandomGenerator::system()->generate64(), 36));
}

bool isHandshakeFile(const QString& name)
{
    return name.startsWith(QStringLiteral("update.start."), Qt::CaseInsensitive);
}

} // namespace starthandshake
