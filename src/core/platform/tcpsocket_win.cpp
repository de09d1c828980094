// The socket calls of the TCP layer on Windows: Winsock, select() and
// WSAGetLastError().

#include "core/platform/tcpsocket_system.h"

#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform::tcpsystem {

namespace {

// Callers hold a socket as a qintptr. This turns it back into Winsock's type, the reverse of the
// cast in newSocket() and acceptOne().
SOCKET handle(qintptr s)
{
    return SOCKET(s);
}

// The socket library is started once for the whole run.
bool socketsReady()
{
    // The static keeps a failure as well as a success: if WSAStartup fails once, each later call
    // answers false without trying again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Not blocking.
bool prepare(SOCKET h)
{
    u_long on = 1;
    return ::ioctlsocket(h, FIONBIO, &on) == 0;
}

sockaddr_in ipv4Address(quint32 address, quint16 port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

std::optional<sockaddr_in> nameOf(qintptr s, bool peer)
{
    sockaddr_in a;
    int size = sizeof a;
    std::memset(&a, 0, sizeof a);
    const int r = peer ? ::getpeername(handle(s), reinterpret_cast<sockaddr*>(&a), &size)
                       : ::getsockname(handle(s), reinterpret_cast<sockaddr*>(&a), &size);
    // A peer name fails on a socket that is not connected. The family is checked because sin_addr
    // and sin_port mean something only for IPv4.
    if (r != 0 || a.sin_family != AF_INET)
        return std::nullopt;
    return a;
}

} // namespace

// Read it straight after the failed call, since another Winsock call on the same thread can
// replace the code.
int lastError()
{
    return WSAGetLastError();
}

bool isInterrupted(int code)
{
    return code == WSAEINTR;
}

bool isWouldBlock(int code)
{
    return code == WSAEWOULDBLOCK;
}

// A connect that goes on reports "would block" on Windows.
bool isInProgress(int code)
{
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}

bool isRefused(int code)
{
    return code == WSAECONNREFUSED;
}

QString systemText(int code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address into the pointer,
    // hence the cast of &text and the LocalFree below. A code without a message leaves text null,
    // and the number is shown instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return s;
}

qintptr newSocket()
{
    if (!socketsReady())
        return kNone;
    const SOCKET h = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (h == INVALID_SOCKET)
        return kNone;
    if (!prepare(h)) {
        // closesocket() may change the last error, so the code is kept across it and the caller's
        // lastError() still tells why prepare() failed.
        const int code = WSAGetLastError();
        ::closesocket(h);
        WSASetLastError(code);
        return kNone;
    }
    return qintptr(h);
}

void closeSocket(qintptr s)
{
    ::closesocket(handle(s));
}

qintptr acceptOne(qintptr listener)
{
    const SOCKET h = ::accept(handle(listener), nullptr, nullptr);
    if (h == INVALID_SOCKET)
        return kNone;
    prepare(h);
    return qintptr(h);
}

// select() rather than WSAPoll, which does not report a connect that failed.
int waitOnce(qintptr s, bool writable, int timeoutMs)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(handle(s), &ready);
    FD_SET(handle(s), &failed);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument. A refused connect shows up in the failed set, so it ends
    // the wait too; 0 means the time ran out, and connectError() tells success from failure.
    return ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &limit);
}

// The socket does not block, so -1 is the usual first answer; isInProgress(lastError()) tells a
// connect under way from a failed one.
int connectTo(qintptr s, quint32 address, quint16 port)
{
    const sockaddr_in a = ipv4Address(address, port);
    return ::connect(handle(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int connectError(qintptr s)
{
    int code = 0;
    int size = sizeof code;
    if (::getsockopt(handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0)
        return WSAGetLastError();
    return code;
}

bool bindAndListen(qintptr s, quint32 address, int backlog)
{
    // Port 0 lets the system pick a free port, which portOf() reads afterwards.
    const sockaddr_in a = ipv4Address(address, 0);
    return ::bind(handle(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(handle(s), backlog) == 0;
}

qint64 receive(qintptr s, char* into, qint64 maxBytes)
{
    // 0 is the peer's end of the stream, negative a failure to look up with lastError().
    return ::recv(handle(s), into, int(maxBytes), 0);
}

qint64 send(qintptr s, const char* data, qint64 size)
{
    return ::send(handle(s), data, int(size), 0);
}

void shutdownSending(qintptr s)
{
    ::shutdown(handle(s), SD_SEND);
}

// Winsock names no cheap count of the bytes still waiting in a socket's
// send buffer, so a sender counts what it handed over.
qint64 unsentBytes(qintptr, bool)
{
    return -1;
}

void setNoDelay(qintptr s)
{
    const BOOL on = TRUE;
    ::setsockopt(handle(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void setSendBufferSize(qintptr s, int bytes)
{
    ::setsockopt(handle(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

std::optional<quint32> addressOf(qintptr s, bool peer)
{
    const auto a = nameOf(s, peer);
    return a ? std::optional<quint32>(ntohl(a->sin_addr.s_addr)) : std::nullopt;
}

std::optional<quint16> portOf(qintptr s)
{
    const auto a = nameOf(s, false);
    return a ? std::optional<quint16>(ntohs(a->sin_port)) : std::nullopt;
}

std::optional<quint32> resolveName(const QByteArray& name)
{
    // A name may be looked up before any socket is made, and getaddrinfo needs Winsock started.
    if (!socketsReady())
        return std::nullopt;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    // Takes the first IPv4 entry, in host order as connectTo() expects.
    for (const addrinfo* a = found; a && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    ::freeaddrinfo(found);
    return address;
}

} // namespace platform::tcpsystem
