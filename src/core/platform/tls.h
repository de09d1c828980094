#pragma once

#include <QString>

#include <memory>

// TLS under TcpSocket: the client's side of a connection that a server
// secures, with the server's certificate checked against the trusted
// authorities and the name or address the client connected to.
//
// The implementation (OpenSSL, tls/) is a module of its own, mw_tls, loaded
// at the first TlsSession::prepare: most academies never secure their
// servers, and a start that links OpenSSL pays for it in time and memory.
// When the module cannot be loaded, no session is made: the connection that
// asked for TLS fails with the module's file and the loader's reason, and is
// never made in plain instead.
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
// a time; prepare() may be called from any thread.
namespace platform {

class TlsChannel;

class TlsSession {
public:
    virtual ~TlsSession() = default;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // peerName: the host name or IPv4 address the server's certificate must
    // name. caFile: a PEM file of the authorities to trust; empty: the
    // system's store. nullptr with *error when the TLS module cannot be
    // loaded (its file and why are named) or the authorities cannot be read.
    static std::unique_ptr<TlsSession> prepare(const QString& peerName, const QString& caFile, QString* error);

    virtual QString peerName() const = 0;
    // One connection's TLS on the socket's handle; nullptr with *error when
    // OpenSSL fails or the server's name cannot be checked.
    virtual std::unique_ptr<TlsChannel> open(qintptr socket, QString* error) = 0;

protected:
    TlsSession() = default;
};

// One connection's TLS, on the socket's handle (the system's calls of
// tcpsocket_system.h, so it waits as the socket does). It never blocks: a
// call that needs the socket readable or writable first says so, and
// TcpSocket waits within its own limits and calls again.
class TlsChannel {
public:
    enum class Result { Done, WantRead, WantWrite, Closed, Failed };

    // nullptr with *error when OpenSSL fails.
    static std::unique_ptr<TlsChannel> create(TlsSession& session, qintptr socket, QString* error)
    {
        return session.open(socket, error);
    }
    virtual ~TlsChannel() = default;
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    virtual Result handshake() = 0;
    // Done with *moved > 0 bytes; Closed: the peer's orderly end of TLS.
    virtual Result read(char* into, qint64 maxBytes, qint64* moved) = 0;
    // Done with *moved > 0 bytes taken. After a WantRead or WantWrite the
    // same bytes must be offered again.
    virtual Result write(const char* data, qint64 size, qint64* moved) = 0;
    // Sends the end of TLS (close_notify); Done once it has gone out.
    virtual Result shutdown() = 0;

    // Why the last call failed: the certificate's fault, or any other.
    virtual QString failure() const = 0;
    virtual bool certificateRefused() const = 0;
    // Whether the handshake resumed the session's earlier connection.
    virtual bool resumed() const = 0;

protected:
    TlsChannel() = default;
};

// The module's entry point, mw_tls_prepare_session: a prepared session, or
// nullptr with *error, as TlsSession::prepare once the module is loaded.
// peerIsAddress: peerName is an address (IPv4 as parseIPv4 reads it, or
// IPv6), which the certificate must hold as such rather than as a name.
using TlsPrepareSession = TlsSession* (*)(const QString& peerName, bool peerIsAddress, const QString& caFile,
                                          QString* error);

} // namespace platform
