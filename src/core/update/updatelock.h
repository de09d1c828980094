#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// The updater's hold on one install folder: one updater at a time installs
// there, and what an updater that was killed or lost its power left behind
// (its partial download, the copy of the previous program, its lock) is
// cleared by the next one that holds the folder, or by the program's next
// start while no updater runs.
namespace updatelock {

QString lockPath(const QString& installFolder);

// programName + "_tmp_<random>" + suffix: a download of one run.
QString newTemporaryPath(const QString& installFolder, const QString& programName);
// programName + "_old" + suffix: the previous program while the new one starts.
QString previousPath(const QString& installFolder, const QString& programName);

enum class Outcome {
    Held,        // this process holds the folder
    HeldByOther, // a running updater holds it
    Unwritable,  // the folder takes no lock file (read-only, full)
};

// Takes the folder's lock. A lock file that no running process holds is
// stale, whatever it says: one left empty by a kill or a power cut while it
// was being made, or naming a process id that now belongs to another program
// (another user's, whose name cannot be read), would otherwise stop every
// later update. The result holds the lock while it lives; null unless Held.
std::unique_ptr<QLockFile> acquire(const QString& installFolder, Outcome* outcome);

// Removes what earlier runs left in the folder: downloads (also of the
// "_tmp.exe" name that older updaters used) and the previous program's copy.
// Only while the folder's lock is held, so that no running updater loses its
// files.
void removeLeftovers(const QString& installFolder, const QString& programName);

// At the program's start: when no updater holds the folder, removes what
// earlier runs left there. Quiet on every failure.
void tidyWhenIdle(const QString& installFolder, const QString& programName);

} // namespace updatelock
