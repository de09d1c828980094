/*
 * Blocking waits whose second is read from the environment at each call.
 */
#include "core/timedelay.h"

#include <QRandomGenerator>
#include <QThread>

int timeDelaySecondMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MW_SECOND_MS", &ok);
    return ok && ms >= 0 ? ms : 1000;
}

bool TimeDelay(int n)
{
    const int second = timeDelaySecondMs();
    for (int i = 0; i < n; ++i)
        QThread::msleep(second);
    return true;
}

bool RetryDelay(int n)
{
    TimeDelay(n);
    if (n > 0) {
        const int spread = timeDelaySecondMs() / 4;
        // bounded() excludes its argument, so a 1000 ms second gives 0 to 250 ms extra.
        if (spread > 0)
            QThread::msleep(QRandomGenerator::global()->bounded(spread + 1));
    }
    return true;
}
