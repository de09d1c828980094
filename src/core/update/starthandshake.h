#pragma once

#include "core/platform/platform.h"

#include <QString>

#include <memory>

// The new program's word to the updater that it really runs. The updater
// names a path in the environment of the program it starts; the program
// holds PATH.run (the system's lock on it, with its process id) from its
// first moment, and makes PATH.shown once its login window has been painted.
// Until then the updater keeps the previous program; when the lock goes
// without a PATH.shown (the program ended or crashed) or the time limit
// passes, it puts the previous program back.
namespace starthandshake {

// The environment variable that names the path.
QByteArray variableName();

// How long the updater waits for the login window: 30 s, for a slow
// machine's first start after an update (a scan of the new file included);
// MW_START_LIMIT_MS changes it (the tests).
int limitMs();

// --- the program's side ---

// At the program's start: takes PATH.run when the updater named a path, and
// takes the variable out of the environment (the programs it starts are no
// part of the hand-off). Quiet on every failure.
void begin();
// Whether this process was started by an updater that waits for it.
bool startedByUpdater();
// The login window is on screen: makes PATH.shown.
void reportShown();

// --- the updater's side ---

class Watch {
public:
    enum class State { Waiting, Shown, Ended, Silent };
    // basePath: a fresh path in the install folder (no file of it exists).
    explicit Watch(const QString& basePath);
    ~Watch(); // removes both files
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    QString basePath() const { return m_base; }
    // Puts the variable into this process's environment for the start of
    // the program (the start inherits it) and out again.
    void offer();
    void withdraw();
    // What the program did so far; Silent once limitMs() has passed since
    // offer() with no window shown.
    State poll();
    // Ends the program that holds PATH.run, if one still does.
    void endProgram();

private:
    QString m_base;
    qint64 m_offered = 0;
};

// The base path for one start in installFolder; removeLeftovers of
// updatelock removes what a killed updater left of it.
QString newBasePath(const QString& installFolder);
// Whether name is a file of a handshake (for the folder's tidying).
bool isHandshakeFile(const QString& name);

} // namespace starthandshake
