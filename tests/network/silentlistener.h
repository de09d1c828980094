#pragma once

// A server that takes TCP connections and never says a word, as a database
// host does whose server hangs. It runs on a thread of its own, so it keeps
// taking connections whatever the user-interface thread does, and it can be
// closed from any thread but its own (the fault's deadline closes it while
// the user-interface thread may be waiting on it).

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

class SilentListener {
public:
    SilentListener()
    {
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~SilentListener()
    {
        close();
        QMetaObject::invokeMethod(
            m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool listen()
    {
        bool ok = false;
        QMetaObject::invokeMethod(
            m_context,
            [this, &ok] {
                m_server = new QTcpServer;
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                    while (m_server->hasPendingConnections()) {
                        m_server->nextPendingConnection(); // kept, a child of the server, and never answered
                        ++m_taken;
                    }
                });
                ok = m_server->listen(QHostAddress::LocalHost, 0);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    quint16 port() const { return m_port; }
    // Connections taken so far.
    int taken() const { return m_taken; }

    // Ends the silence: the connections taken are closed (a client waiting on
    // one reads the end of it) and new ones are refused.
    void close()
    {
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                if (!m_server)
                    return;
                m_server->close();
                for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
                    socket->abort();
            },
            Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject* m_context = new QObject;
    QTcpServer* m_server = nullptr; // lives on m_thread
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_taken{0};
};
