#pragma once

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>

// Members that belong to the user-interface thread start with this: a debug
// build stops at once where another thread calls them (a release build
// compiles it away). Before the application object exists there is only
// one thread to speak of.
#define MW_ASSERT_UI_THREAD()                                                                                          \
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),    \
               Q_FUNC_INFO, "called off the user-interface thread")

namespace uithread {

// Runs f on the thread of context (the user-interface thread) and returns
// once f has returned: a worker that tells the person something waits until
// the message has been dismissed, so that what it reports next comes after
// it. Called on context's own thread, f simply runs. Gives up waiting (f may
// then run later or never) once the program is ending or the calling
// thread has been asked to stop (see stopRequested()), since nobody would
// carry it out and whoever ends the program waits for this thread.
void runAndWait(QObject* context, std::function<void()> f);

// The stop flag of the calling thread: a thread that the program ends while
// it waits for a server sets one for itself (setStopFlag), and the waits of
// the retry rules (TimeDelay) and runAndWait end early once it is raised or
// the application's event loop has ended.
void setStopFlag(const std::atomic<bool>* flag);
bool stopRequested();

} // namespace uithread
