/*
 * Lets a worker thread run a function on another object's thread and wait for it, with a wait that
 * ends early when the program or the thread is to stop.
 */
#include "core/uithread.h"

#include <QMetaObject>
#include <QSemaphore>

#include <memory>

namespace {

std::atomic<bool> g_eventLoopEnded{false};
thread_local const std::atomic<bool>* t_stopFlag = nullptr;

// Watches the application's end once, from the first call on.
void watchApplicationEnd()
{
    static std::atomic<bool> watching{false};
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application the flag stays unset, so that a later call can still connect.
    if (!app || watching.exchange(true))
        return;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { g_eventLoopEnded = true; });
}

} // namespace

namespace uithread {

void setStopFlag(const std::atomic<bool>* flag)
{
    t_stopFlag = flag;
}

bool stopRequested()
{
    return g_eventLoopEnded || (t_stopFlag && t_stopFlag->load());
}

void runAndWait(QObject* context, std::function<void()> f)
{
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    watchApplicationEnd();
    // Shared with the queued call, which may run after this function has given up; anything f
    // captures by reference must last as long.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        context,
        [f = std::move(f), done] {
            f();
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 50)) {
        if (stopRequested())
            return;
    }
}

} // namespace uithread
