#include "core/timedelay.h"

#include "core/uithread.h"

#include <QRandomGenerator>
#include <QThread>

int timeDelaySecondMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MW_SECOND_MS", &ok);
    return ok && ms >= 0 ? ms : 1000;
}

namespace {

// Sleeps ms in short steps, ending early when the thread is asked to stop
// (the program is ending and waits for it).
void sleepUnlessStopped(int ms)
{
    constexpr int step = 50;
    for (int slept = 0; slept < ms && !uithread::stopRequested(); slept += step)
        QThread::msleep(unsigned(qMin(step, ms - slept)));
}

} // namespace

bool TimeDelay(int n)
{
    const int second = timeDelaySecondMs();
    for (int i = 0; i < n; ++i)
        sleepUnlessStopped(second);
    return true;
}

bool RetryDelay(int n)
{
    TimeDelay(n);
    if (n > 0) {
        const int spread = timeDelaySecondMs() / 4;
        if (spread > 0)
            sleepUnlessStopped(int(QRandomGenerator::global()->bounded(spread + 1)));
    }
    return true;
}
