#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// TCP on the system's sockets, blocking with time limits: what the FTP client
// and the update protocol need of a connection, and no more. Both run on
// worker threads or at start-up and wait on one connection at a time, so
// every call waits itself (poll) instead of needing an event loop, and no
// network library has to be loaded with the program. IPv4 only, as the
// servers are reached. A connection may be secured with TLS (startTls):
// from then on every read and write goes through it, with the same limits.
// Threads: one object on one thread at a time.
namespace platform {

class TlsChannel;
class TlsSession;

class TcpSocket {
public:
    enum class Error {
        None,
        Timeout,      // the time limit of the call ran out; the connection stays
        Refused,      // nobody listens at the address
        RemoteClosed, // the peer ended the connection in order (all its bytes were read)
        Network,      // anything else: reset, unreachable, no such host
        Certificate,  // TLS: the server's certificate is not trusted or names another server
        Tls           // TLS failed otherwise (no common protocol, a broken record, a cut stream)
    };

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to host (dotted IPv4 or a name, resolved to its first IPv4
    // address) within timeoutMs. False with error() set.
    bool connectTo(const QString& host, quint16 port, int timeoutMs);
    // The same to an address in host byte order.
    bool connectTo(quint32 address, quint16 port, int timeoutMs);
    // The same in two steps, for a wait in slices: starts connecting (false
    // on an immediate failure), then waits up to timeoutMs (false on a
    // failure, or on timeout with error() Timeout while it keeps trying).
    bool beginConnect(quint32 address, quint16 port);
    bool waitForConnected(int timeoutMs);

    // Open, and the peer has not been seen closing or failing. After the
    // peer's orderly close what it sent before can still be taken; a failure
    // closes the connection, and what was received and not taken goes with it.
    bool isConnected() const;
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // Addresses in host byte order; 0 when not connected.
    quint32 peerAddress() const;
    quint32 localAddress() const;

    // Bytes received and not yet taken.
    qint64 bytesAvailable() const { return m_buffer.size() - m_taken; }
    bool canReadLine() const;
    // Up to and including the next "\n", at most maxBytes; what is there.
    QByteArray readLine(qint64 maxBytes);
    // Waits up to timeoutMs for more bytes and keeps up to maxBuffered in
    // all: true when bytes came, or at once when maxBuffered bytes are
    // already there (none is taken then); false on timeout (error() Timeout,
    // the connection stays), on the peer's close or on a failure.
    bool waitForReadyRead(int timeoutMs, qint64 maxBuffered = 65536);
    // Takes bytes: those received first, then straight from the system,
    // waiting up to timeoutMs. > 0: bytes read; 0: none, error() says why
    // (Timeout, RemoteClosed, Network).
    qint64 read(char* data, qint64 maxBytes, int timeoutMs);

    // Hands data to the system within timeoutMs. Returns the bytes taken,
    // which may be fewer than size when the time ran out (error() Timeout)
    // or the connection failed (error() set, isConnected() false).
    qint64 write(const char* data, qint64 size, int timeoutMs);

    // The bytes write() handed to the system that the peer has not
    // acknowledged yet (waiting in the send buffer or on their way), so
    // that a sender can tell what has really reached the peer; -1 when the
    // system does not tell (then every byte handed over counts as gone).
    qint64 unsentBytes() const;

    // Secures the open connection as the client of session, within
    // timeoutMs: the handshake, the server's certificate checked against the
    // session's authorities and name. False with error() set, the connection
    // closed: a handshake cut half-way leaves nothing to go on with. Bytes
    // that came before it and were not taken fail it too (they were sent in
    // the clear, by anyone on the way).
    bool startTls(TlsSession& session, int timeoutMs);
    bool isEncrypted() const { return m_tls != nullptr; }
    // Whether the handshake took up the session's earlier connection.
    bool isResumed() const;

    // The system's send buffer for this connection, in bytes.
    void setSendBufferSize(int bytes);
    // Ends our direction (the peer reads the end of the stream; over TLS,
    // TLS's end first, which waitForPeerClose finishes sending when the
    // system cannot take it at once); receiving goes on.
    void shutdownSending();
    // Waits up to timeoutMs for the peer to close, dropping what it still
    // sends; true when it closed (or failed), false on timeout.
    bool waitForPeerClose(int timeoutMs);
    // Closes at once; what was received and not taken is dropped.
    void close();

private:
    friend class TcpListener;
    bool fail(Error error, const QString& text);
    // The TLS channel's failure: error() set, the connection closed.
    void failTls();
    // Waits for what the last TLS call (or the plain socket: reading) needs.
    bool waitForTurn(int timeoutMs);
    bool failFromSystem(const QString& what);
    // Waits for the socket to be readable (or writable); false on timeout or failure.
    bool waitFor(bool writable, int timeoutMs);
    // One receive of up to maxBytes into `into`: the bytes received; 0 when
    // the peer closed or the connection failed (error() says which); -1 when
    // nothing was there to read.
    qint64 receiveOnce(char* into, qint64 maxBytes);
    // Takes bytes off the front of what was received.
    void consume(qint64 bytes);

    qintptr m_fd = -1;
    bool m_connecting = false;
    bool m_peerClosed = false;
    bool m_sendingEnded = false; // shutdownSending() was called
    Error m_error = Error::None;
    QString m_errorString;
    QByteArray m_buffer;
    qint64 m_taken = 0;
    std::unique_ptr<TlsChannel> m_tls;
    bool m_tlsWantsWrite = false; // the last TLS read waits for the socket to take bytes
    bool m_tlsEndPending = false; // TLS's end is still to go out
};

// A listening socket for one connection from a peer (the FTP server's data
// connection in active mode).
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on address (host byte order) at a port the system picks.
    bool listen(quint32 address);
    quint32 address() const;
    quint16 port() const;
    QString errorString() const { return m_errorString; }
    // The next connection within timeoutMs; none on timeout or failure.
    std::unique_ptr<TcpSocket> accept(int timeoutMs);

private:
    qintptr m_fd = -1;
    QString m_errorString;
};

// The first IPv4 address of host (dotted text or a name), in host byte order.
std::optional<quint32> resolveIPv4(const QString& host);
// The address of dotted IPv4 text ("127.0.0.1"), in host byte order.
std::optional<quint32> parseIPv4(const QString& text);
// Dotted text of an address in host byte order.
QString dottedIPv4(quint32 address);

} // namespace platform
