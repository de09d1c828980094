#pragma once

// The calls of the system's socket library under TcpSocket and TcpListener,
// one implementation per system: tcpsocket_unix.cpp (BSD sockets, poll,
// errno) and tcpsocket_win.cpp (Winsock, select, WSAGetLastError). The
// shared part (tcpsocket.cpp) holds the time limits, the buffer and the
// meaning of each failure, and includes no system header. A socket is the
// system's handle in a qintptr; addresses and ports are in host byte order.
// A call that fails leaves its reason in lastError().

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::tcpsystem {

// No socket (-1 on Unix; INVALID_SOCKET, all bits set, on Windows).
constexpr qintptr kNone = -1;

// The reason of the last failed call on this thread, and what it means.
int lastError();
bool isInterrupted(int code);
bool isWouldBlock(int code);
// A connect that goes on in the background.
bool isInProgress(int code);
bool isRefused(int code);
QString systemText(int code);

// A new TCP socket, not blocking (on Unix also closed in programs started
// later); kNone on failure, also when the socket library cannot start.
qintptr newSocket();
void closeSocket(qintptr s);
// The next connection on a listening socket, made like newSocket's; kNone
// when none is there or on failure.
qintptr acceptOne(qintptr listener);

// One wait until s can be read (or written) or has failed, of at most
// timeoutMs: > 0 ready or failed, 0 timeout, < 0 failure (an interrupted
// wait among them; the caller decides whether to wait again).
int waitOnce(qintptr s, bool writable, int timeoutMs);

// 0 when connected at once, -1 otherwise (lastError() says whether it goes on).
int connectTo(qintptr s, quint32 address, quint16 port);
// The failure of a connect that went on in the background; 0 when none.
int connectError(qintptr s);
bool bindAndListen(qintptr s, quint32 address, int backlog);

// The bytes received (> 0), 0 when the peer closed, -1 on failure.
qint64 receive(qintptr s, char* into, qint64 maxBytes);
// The bytes taken (> 0) or -1 on failure; a peer that has gone is a
// failure, never a signal.
qint64 send(qintptr s, const char* data, qint64 size);
void shutdownSending(qintptr s);
// The bytes handed to the system for s that the peer has not acknowledged
// yet (still queued or on their way); -1 when the system does not tell.
// ended: the sending direction has been shut down (its end-of-stream mark
// is not one of the bytes).
qint64 unsentBytes(qintptr s, bool ended);

void setNoDelay(qintptr s);
void setSendBufferSize(qintptr s, int bytes);
// This end's (or the peer's) address and port; nothing when not known.
std::optional<quint32> addressOf(qintptr s, bool peer);
std::optional<quint16> portOf(qintptr s);

// The first IPv4 address of a name through the system's resolver.
std::optional<quint32> resolveName(const QByteArray& name);

} // namespace platform::tcpsystem
