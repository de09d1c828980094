#pragma once

// A TCP relay between the client and a MariaDB server on 127.0.0.1, on the
// test's thread (its event loop runs while the test waits for a save). It
// passes every byte both ways, reading the client's side as packets of the
// client protocol. Once armed, the first statement (COM_QUERY) whose text
// starts with one of the armed beginnings goes to the server as sent; the
// server's reply to it is held back, onHeld runs (the test kills the server
// there, say), and both sides of that connection are cut. The server has run
// and committed the statement; the client never hears of it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

class ReplyRelay : public QObject {
public:
    explicit ReplyRelay(quint16 serverPort) : m_serverPort(serverPort)
    {
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                relay(client);
        });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_listener.isListening(); }
    quint16 port() const { return m_listener.serverPort(); }

    // The next statement that starts with one of the beginnings (compared
    // without case) loses its reply.
    void arm(const QList<QByteArray>& beginnings, std::function<void()> onHeld = {})
    {
        m_beginnings = beginnings;
        m_onHeld = std::move(onHeld);
        m_dropped.clear();
    }
    // The statement whose reply was held back and its connection cut (empty
    // while none was).
    QByteArray dropped() const { return m_dropped; }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray fromClient; // what has come of the client's packet not yet whole
        bool holdReply = false;
    };

    void relay(QTcpSocket* client)
    {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = new QTcpSocket(this);
        client->setParent(this);
        m_links.push_back(link);
        QTcpSocket* server = link->server;
        connect(client, &QTcpSocket::readyRead, this, [this, link] { fromClient(*link); });
        connect(server, &QTcpSocket::readyRead, this, [this, link] { fromServer(*link); });
        // Either side's end ends the other, once what came before it is passed on.
        connect(client, &QTcpSocket::disconnected, this, [link] {
            if (link->server)
                link->server->disconnectFromHost();
        });
        connect(server, &QTcpSocket::disconnected, this, [link] {
            if (link->client)
                link->client->disconnectFromHost();
        });
        connect(server, &QTcpSocket::errorOccurred, this, [link](QAbstractSocket::SocketError) {
            if (link->client && link->server && link->server->state() == QAbstractSocket::UnconnectedState)
                link->client->abort();
        });
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    bool armedFor(const QByteArray& payload) const
    {
        // COM_QUERY: the command byte 3, then the statement's text.
        if (!m_dropped.isEmpty() || payload.size() < 2 || payload.at(0) != '\x03')
            return false;
        const QByteArray text = payload.mid(1).trimmed().toLower();
        for (const QByteArray& beginning : m_beginnings)
            if (text.startsWith(beginning.toLower()))
                return true;
        return false;
    }

    void fromClient(Link& link)
    {
        link.fromClient += link.client->readAll();
        // A packet: three bytes of length (little-endian), its number, the payload.
        while (link.fromClient.size() >= 4) {
            const auto* b = reinterpret_cast<const uchar*>(link.fromClient.constData());
            const qsizetype length = b[0] | (b[1] << 8) | (b[2] << 16);
            if (link.fromClient.size() < 4 + length)
                break;
            const QByteArray packet = link.fromClient.left(4 + length);
            link.fromClient.remove(0, 4 + length);
            const QByteArray payload = packet.mid(4);
            if (armedFor(payload)) {
                link.holdReply = true;
                m_dropped = payload.mid(1);
            }
            link.server->write(packet);
        }
    }

    void fromServer(Link& link)
    {
        if (!link.holdReply) {
            if (link.client)
                link.client->write(link.server->readAll());
            return;
        }
        link.server->readAll();
        link.holdReply = false;
        if (m_onHeld)
            m_onHeld();
        if (link.server)
            link.server->abort();
        if (link.client)
            link.client->abort();
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
    std::vector<std::shared_ptr<Link>> m_links;
    QList<QByteArray> m_beginnings;
    std::function<void()> m_onHeld;
    QByteArray m_dropped;
};
