#pragma once

// How long the user-interface thread stood still: while armed, a timer of a
// few milliseconds on that thread notes the largest gap between two of its
// ticks beyond its interval. A handler that waits on a server holds the
// thread, so no tick comes until it returns: the gap is that wait's length.
// Create, arm and disarm it on the user-interface thread.

#include <QElapsedTimer>
#include <QTimer>

class UiStallMeter {
public:
    // Gaps longer than limitMs are counted as well (gapsOverLimit).
    explicit UiStallMeter(int intervalMs = 5, qint64 limitMs = 100) : m_intervalMs(intervalMs), m_limit(limitMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    // Starts measuring from now, forgetting what an earlier arming saw.
    void arm()
    {
        m_largest = 0;
        m_largestEnd = 0;
        m_over = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // Stops measuring; the time since the last tick counts as a gap too, so
    // a stall that lasts up to this call is seen. The largest stall in ms.
    qint64 disarm()
    {
        if (m_timer.isActive()) {
            tick();
            m_timer.stop();
        }
        return m_largest;
    }

    bool isArmed() const { return m_timer.isActive(); }
    int intervalMs() const { return m_intervalMs; }
    // The largest gap seen beyond the interval, in ms.
    qint64 largestMs() const { return m_largest; }
    // When that gap ended, in ms since arm(): which step of the test held the thread.
    qint64 largestEndedAtMs() const { return m_largestEnd; }
    // How many gaps were longer than the limit.
    int gapsOverLimit() const { return m_over; }
    qint64 limitMs() const { return m_limit; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last - m_intervalMs;
        if (gap > m_largest) {
            m_largest = gap;
            m_largestEnd = now;
        }
        if (gap > m_limit)
            ++m_over;
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_intervalMs;
    qint64 m_limit;
    qint64 m_last = 0;
    qint64 m_largest = 0;
    qint64 m_largestEnd = 0;
    int m_over = 0;
};
