#include "core/usecases/corethread.h"

#include "core/db/database.h"
#include "core/uithread.h"

CoreThread::CoreThread(QObject* parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("core"));
    m_context = new QObject;
    m_db = new Database;
    m_context->moveToThread(&m_thread);
    m_db->moveToThread(&m_thread);
    // Emitted on the core thread; told on this (the user-interface) thread
    // while the use case waits.
    connect(
        m_db, &Database::gaveUp, m_db,
        [this] {
            const QString missing = DbConnection::missingClientLibrary();
            const QString tlsRefused = m_db->lastConnectRefusedTls() ? m_db->connection.serverName() : QString();
            uithread::runAndWait(this, [this, missing, tlsRefused] {
                m_missingClientLibrary = missing;
                m_tlsRefusedServer = tlsRefused;
                emit gaveUp();
                m_missingClientLibrary.clear();
                m_tlsRefusedServer.clear();
            });
        },
        Qt::DirectConnection);
    connect(
        m_db, &Database::textRefused, m_db, [this] { uithread::runAndWait(this, [this] { emit textRefused(); }); },
        Qt::DirectConnection);
    m_thread.start();
    post([this] { uithread::setStopFlag(&m_stop); });
}

CoreThread::~CoreThread()
{
    m_stop = true;
    m_db->interrupt();
    m_thread.quit();
    m_thread.wait();
    delete m_db;
    delete m_context;
}

void CoreThread::setDatabaseServer(const DbServer& server)
{
    post([this, server] {
        m_db->connection.close();
        m_db->connection.setServer(server);
    });
}

void CoreThread::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}

void CoreThread::ended()
{
    if (--m_pending == 0)
        emit idle();
}
