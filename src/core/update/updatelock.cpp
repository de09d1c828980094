#include "core/update/updatelock.h"

#include "core/platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace updatelock {

namespace {

// A lock file is made and filled in one moment; one that has stood this long
// is past that moment, so its owner, if it runs, holds the system's lock on it.
constexpr qint64 kLockFileSettledMs = 2000;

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

std::unique_ptr<QLockFile> acquire(const QString& installFolder, Outcome* outcome)
{
    auto lock = std::make_unique<QLockFile>(lockPath(installFolder));
    // Not stale by age: a download may rightly take long.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        *outcome = Outcome::Held;
        return lock;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        *outcome = Outcome::Unwritable;
        return nullptr;
    }
    // Qt finds a lock stale by the process id written in it. Where that
    // cannot tell, the system's lock on the file can: a running owner holds it
    // and removeStaleLockFile() then fails.
    const QDateTime modified = QFileInfo(lockPath(installFolder)).lastModified();
    const bool settled = !modified.isValid()
        || qAbs(modified.msecsTo(QDateTime::currentDateTime())) >= kLockFileSettledMs;
    if (settled && lock->removeStaleLockFile() && lock->tryLock(0)) {
        *outcome = Outcome::Held;
        return lock;
    }
    *outcome = lock->error() == QLockFile::LockFailedError ? Outcome::HeldByOther : Outcome::Unwritable;
    return nullptr;
}

void removeLeftovers(const QString& installFolder, const QString& programName)
{
    QDir folder(installFolder);
    for (const QString& name : filesOf(folder)) {
        if (isDownload(name, programName))
            folder.remove(name);
    }
    folder.remove(programName + QStringLiteral("_tmp.exe"));
    // The previous program is needed only while an updater starts the new one.
    folder.remove(QFileInfo(previousPath(installFolder, programName)).fileName());
}

void tidyWhenIdle(const QString& installFolder, const QString& programName)
{
    // Most starts find nothing to do and write nothing.
    const QStringList others = {programName + QStringLiteral("_tmp.exe"),
                                programName + QStringLiteral("_old") + platform::executableSuffix(),
                                QStringLiteral("update.lock")};
    const QStringList files = filesOf(QDir(installFolder));
    const bool anyLeft = std::any_of(files.begin(), files.end(), [&](const QString& name) {
        return isDownload(name, programName) || others.contains(name, Qt::CaseInsensitive);
    });
    if (!anyLeft)
        return;
    Outcome outcome = Outcome::Unwritable;
    if (const auto lock = acquire(installFolder, &outcome))
        removeLeftovers(installFolder, programName);
}

} // namespace updatelock
