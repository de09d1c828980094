#pragma once

#include <QString>

#include <memory>
#include <vector>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;
struct bio_st;

// TLS (OpenSSL) under TcpSocket: the client's side of a connection that a
// server secures, with the server's certificate checked against the trusted
// authorities and the name or address the client connected to.
//
// A TlsSession holds what the connections to one server share: the trusted
// authorities, the name the certificate must carry, and the newest session
// the server handed out. Each connection started on it offers that session
// again, so a server that takes the data connections only from the client
// of the control connection (one that demands the session be resumed) knows
// it as the same client. With TLS 1.3 the server hands sessions out after
// each handshake, in the stream, each good for one resumption; they are
// taken whenever a connection is read. A connection that ends answers the
// server's end of TLS with its own, since a server keeps no session of a
// connection that was not ended in order.
//
// Threads: a TlsSession and the connections on it are used by one thread at
// a time.
namespace platform {

class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // peerName: the host name or IPv4 address the server's certificate must
    // name. caFile: a PEM file of the authorities to trust; empty: the
    // system's store. False with error() when the authorities cannot be read.
    bool prepare(const QString& peerName, const QString& caFile);
    bool isPrepared() const { return m_ctx != nullptr; }
    QString error() const { return m_error; }
    QString peerName() const { return m_peerName; }

private:
    friend class TlsChannel;
    static int onNewSession(ssl_st* ssl, ssl_session_st* session);

    ssl_ctx_st* m_ctx = nullptr;
    std::vector<ssl_session_st*> m_unused; // sessions not offered yet, the newest last
    QString m_peerName;
    QString m_error;
};

// One connection's TLS, on the socket's handle (the system's calls of
// tcpsocket_system.h, so it waits as the socket does). It never blocks: a
// call that needs the socket readable or writable first says so, and
// TcpSocket waits within its own limits and calls again.
class TlsChannel {
public:
    enum class Result { Done, WantRead, WantWrite, Closed, Failed };

    // nullptr with *error when the session is not prepared or OpenSSL fails.
    static std::unique_ptr<TlsChannel> create(TlsSession& session, qintptr socket, QString* error);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    Result handshake();
    // Done with *moved > 0 bytes; Closed: the peer's orderly end of TLS.
    Result read(char* into, qint64 maxBytes, qint64* moved);
    // Done with *moved > 0 bytes taken. After a WantRead or WantWrite the
    // same bytes must be offered again.
    Result write(const char* data, qint64 size, qint64* moved);
    // Sends the end of TLS (close_notify); Done once it has gone out.
    Result shutdown();

    // Why the last call failed: the certificate's fault, or any other.
    QString failure() const { return m_failure; }
    bool certificateRefused() const { return m_certificateRefused; }
    // Whether the handshake resumed the session's earlier connection.
    bool resumed() const;

    // What the channel's BIO knows of the socket (tls.cpp).
    struct Socket;

private:
    TlsChannel() = default;
    Result outcome(int result, const char* during);

    ssl_st* m_ssl = nullptr;
    std::unique_ptr<Socket> m_socket;
    QString m_failure;
    bool m_certificateRefused = false;
};

} // namespace platform
