#include "core/update/updatelock.h"

#include "core/platform/platform.h"
#include "core/update/starthandshake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace updatelock {

namespace {

QByteArray noteOf(Holder holder)
{
    return (holder == Holder::Updater ? QByteArrayLiteral("updater ") : QByteArrayLiteral("program "))
        + QByteArray::number(QCoreApplication::applicationPid());
}

// A download that an updater left behind: NAME_tmp_*SUFFIX. File names are
// matched by hand, the way QDir's name filters match them (the case not
// minded), rather than with those filters, which build a regular expression
// each: the expression engine is half a megabyte and a millisecond of every
// start that asks the update service.
bool isDownload(const QString& name, const QString& programName)
{
    const QString prefix = programName + QStringLiteral("_tmp_");
    const QString suffix = platform::executableSuffix();
    return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive)
        && name.endsWith(suffix, Qt::CaseInsensitive);
}

QStringList filesOf(const QDir& folder)
{
    return folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

QString lockPath(const QString& installFolder)
{
    return QDir(installFolder).filePath(QStringLiteral("update.lock"));
}

QString newTemporaryPath(const QString& installFolder, const QString& programName)
{
    // In the install folder, so that the rename into place stays on one file system.
    return QDir(installFolder)
        .filePath(programName + QStringLiteral("_tmp_") + QString::number(QRandomGenerator::system()->generate64(), 36)
                  + platform::executableSuffix());
}

QString previousPath(const QString& installFolder, const QString& programName)
{
    return QDir(installFolder).filePath(programName + QStringLiteral("_old") + platform::executableSuffix());
}

std::unique_ptr<platform::FileHold> acquire(const QString& installFolder, Outcome* outcome, Holder holder)
{
    auto lock = std::make_unique<platform::FileHold>(lockPath(installFolder), noteOf(holder));
    switch (lock->state()) {
    case platform::FileHold::State::Held:
        *outcome = Outcome::Held;
        return lock;
    case platform::FileHold::State::HeldByAnother:
        *outcome = Outcome::HeldByOther;
        return nullptr;
    case platform::FileHold::State::Unavailable:
        break;
    }
    *outcome = Outcome::Unwritable;
    return nullptr;
}

bool updaterRuns(const QString& installFolder)
{
    const QString path = lockPath(installFolder);
    if (!QFileInfo::exists(path))
        return false;
    Outcome outcome = Outcome::Unwritable;
    if (acquire(installFolder, &outcome, Holder::Program))
        return false;
    return outcome == Outcome::HeldByOther && !platform::FileHold::noteOf(path).startsWith("program ");
}

void removeLeftovers(const QString& installFolder, const QString& programName)
{
    QDir folder(installFolder);
    for (const QString& name : filesOf(folder)) {
        if (isDownload(name, programName) || starthandshake::isHandshakeFile(name))
            folder.remove(name);
    }
    folder.remove(programName + QStringLiteral("_tmp.exe"));
    // The previous program is needed only while an updater starts the new one.
    folder.remove(QFileInfo(previousPath(installFolder, programName)).fileName());
}

bool tidyWhenIdle(const QString& installFolder, const QString& programName)
{
    // Most starts find nothing to do and write nothing.
    const QStringList others = {programName + QStringLiteral("_tmp.exe"),
                                programName + QStringLiteral("_old") + platform::executableSuffix(),
                                QStringLiteral("update.lock")};
    const QStringList files = filesOf(QDir(installFolder));
    const bool anyLeft = std::any_of(files.begin(), files.end(), [&](const QString& name) {
        return isDownload(name, programName) || starthandshake::isHandshakeFile(name)
            || others.contains(name, Qt::CaseInsensitive);
    });
    if (!anyLeft)
        return true;
    Outcome outcome = Outcome::Unwritable;
    if (const auto lock = acquire(installFolder, &outcome, Holder::Program)) {
        removeLeftovers(installFolder, programName);
        return true;
    }
    return !(outcome == Outcome::HeldByOther
             && !platform::FileHold::noteOf(lockPath(installFolder)).startsWith("program "));
}

} // namespace updatelock
