#pragma once

#include "core/platform/platform.h"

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

// Who holds a folder: an updater, for its whole run, or a program's start,
// for the moment of its tidying.
enum class Holder { Updater, Program };

// Takes the folder's lock. The lock is the system's lock on the open lock
// file, which ends with its process however that ends: a lock file that no
// running process holds is stale, whatever it holds or however young it is
// (left empty by a kill, naming a process id that now belongs to another
// program), and a symbolic link in its place is nobody's. The result holds
// the lock while it lives; null unless Held.
std::unique_ptr<platform::FileHold> acquire(const QString& installFolder, Outcome* outcome,
                                            Holder holder = Holder::Updater);

// Whether a running updater holds the folder now (a program's start tidying
// it does not count).
bool updaterRuns(const QString& installFolder);

// Removes what earlier runs left in the folder: downloads (also of the
// "_tmp.exe" name that older updaters used) and the previous program's copy.
// Only while the folder's lock is held, so that no running updater loses its
// files.
void removeLeftovers(const QString& installFolder, const QString& programName);

// At the program's start: when no updater holds the folder, removes what
// earlier runs left there. Quiet on every failure. False when an updater
// holds the folder (it is installing or about to start the program).
bool tidyWhenIdle(const QString& installFolder, const QString& programName);

} // namespace updatelock
