#pragma once

#include "core/db/dbconnection.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class Database;

// The core's thread for the work that talks to the servers: every use case
// (the login's lookup, a save's lookups and record, a list page, a
// deletion, a message) runs here, one after another, with this thread's
// own database (one connection, opened and dropped by its rules). A window
// starts a use case with run(): the work gets plain values and the
// database, may wait for the servers (always within a time limit), and its
// result comes back to the window on the user-interface thread. So no window
// ever waits for a server, and what a use case does can be read top to
// bottom in its own function (core/usecases/*.h).
//
// Threads. The object lives on the user-interface thread: run(),
// setDatabaseServer() and the signals are its; the work runs on the core
// thread; done() runs on the user-interface thread. A use case that must
// tell the person something before it goes on (the database's connect rule
// that gave up) waits until the slots of gaveUp() have returned, so that
// the messages come in their order.
class CoreThread : public QObject {
    Q_OBJECT
public:
    explicit CoreThread(QObject* parent = nullptr);
    // Stops the thread: a wait for the database ends at once (its statement
    // fails), the retry pauses end early, a running use case ends within its
    // limits and no done() follows.
    ~CoreThread() override;

    // The database server of the chosen branch, for the use cases started
    // after this call (a connection still open to another one is closed).
    void setDatabaseServer(const DbServer& server);

    // Runs work(Database&) on the core thread after the use cases started
    // before it, then done(result) on the user-interface thread, unless
    // receiver is gone by then. The result is a plain value whose default
    // stands for "failed": an exception that escapes work gives that.
    template <typename Work, typename Done>
    void run(QObject* receiver, Work work, Done done);

    // True while a use case runs or waits its turn.
    bool isBusy() const { return m_pending > 0; }
    // In the slots of gaveUp(): the database client library's file when the
    // connects failed for want of it (DbConnection::missingClientLibrary()),
    // empty when the server could not be reached.
    QString missingClientLibrary() const { return m_missingClientLibrary; }
    // In the slots of gaveUp(): the server ("host:port") when the last
    // connect refused it for its encryption (DbError::Kind::Tls), else empty.
    QString tlsRefusedServer() const { return m_tlsRefusedServer; }

signals:
    // The database's connect rule gave up after five attempts; the use case
    // waits until the slots have returned (the message was dismissed).
    void gaveUp();
    // A statement held text that the code page cannot hold and was refused.
    void textRefused();
    // The last use case started has ended (and its done() has run).
    void idle();

private:
    void post(std::function<void()> task);
    void ended();

    QThread m_thread;
    QObject* m_context = nullptr; // lives on the core thread; tasks run in its event loop
    Database* m_db = nullptr;     // likewise
    std::atomic<bool> m_stop{false};
    int m_pending = 0;
    QString m_missingClientLibrary; // user-interface thread
    QString m_tlsRefusedServer;     // likewise
};

template <typename Work, typename Done>
void CoreThread::run(QObject* receiver, Work work, Done done)
{
    using Result = std::decay_t<std::invoke_result_t<Work&, Database&>>;
    static_assert(std::is_default_constructible_v<Result>, "a use case's result has a default: failed");
    ++m_pending;
    QPointer<QObject> alive(receiver);
    post([this, work = std::move(work), done = std::move(done), alive]() mutable {
        Result result{};
        try {
            result = work(*m_db);
        } catch (const std::exception& e) {
            qWarning("use case failed: %s", e.what());
        } catch (...) {
            qWarning("use case failed");
        }
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done), alive, result = std::move(result)]() mutable {
                if (alive)
                    done(std::move(result));
                ended();
            },
            Qt::QueuedConnection);
    });
}
