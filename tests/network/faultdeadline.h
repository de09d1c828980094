#pragma once

// The longest a fault lasts. A client that waits on a fault on its
// user-interface thread holds the test with it (the test's code runs on that
// thread too), and a wait without a limit would last until ctest ends the
// run. Past the deadline a thread of its own lifts the fault, so such a
// client comes back and the test ends with the stall it measured.

#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class FaultDeadline {
public:
    FaultDeadline() = default;
    ~FaultDeadline() { stop(); }
    FaultDeadline(const FaultDeadline&) = delete;
    FaultDeadline& operator=(const FaultDeadline&) = delete;

    // Calls lift() on the deadline's thread in ms milliseconds unless stop()
    // comes first. lift() must be safe to run beside the user-interface
    // thread, which may be waiting on the fault.
    void start(int ms, std::function<void()> lift)
    {
        stop();
        m_cancelled = false;
        m_fired = false;
        m_thread.reset(QThread::create([this, ms, lift = std::move(lift)] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; }))
                return;
            m_fired = true;
            lock.unlock();
            lift();
        }));
        m_thread->start();
    }

    // Ends the wait (or waits for lift() to end); true when the deadline had
    // passed and the fault was lifted by it (false once more, or when none
    // was started).
    bool stop()
    {
        if (!m_thread)
            return false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        m_thread->wait();
        m_thread.reset();
        return m_fired;
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_fired = false;
};
