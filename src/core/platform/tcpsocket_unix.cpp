// The socket calls of the TCP layer on Unix: BSD sockets, poll() and errno.

#include "core/platform/tcpsocket_system.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace platform::tcpsystem {

namespace {

int fd(qintptr s)
{
    return int(s);
}

// Not blocking, and closed in programs started later.
bool prepare(int h)
{
    ::fcntl(h, F_SETFD, FD_CLOEXEC);
    // The present flags are read first so that adding O_NONBLOCK keeps the others. TcpSocket's
    // time limits rest on this flag: a blocking recv() or send() would not return to its loops.
    const int flags = ::fcntl(h, F_GETFL);
    return flags >= 0 && ::fcntl(h, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in ipv4Address(quint32 address, quint16 port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // Callers use host byte order and the system wants network order, so the conversion happens
    // here and, for the way back, in addressOf and portOf.
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

std::optional<sockaddr_in> nameOf(qintptr s, bool peer)
{
    sockaddr_in a;
    socklen_t size = sizeof a;
    std::memset(&a, 0, sizeof a);
    const int r = peer ? ::getpeername(fd(s), reinterpret_cast<sockaddr*>(&a), &size)
                       : ::getsockname(fd(s), reinterpret_cast<sockaddr*>(&a), &size);
    // getpeername() fails while there is no peer, for example during a connect; the caller then
    // gets nothing rather than a zeroed address.
    if (r != 0 || a.sin_family != AF_INET)
        return std::nullopt;
    return a;
}

} // namespace

int lastError()
{
    // errno is overwritten by later calls, so this has to be asked straight after the one that
    // failed.
    return errno;
}

bool isInterrupted(int code)
{
    return code == EINTR;
}

bool isWouldBlock(int code)
{
    // POSIX allows the two codes to differ, so both are tested.
    return code == EAGAIN || code == EWOULDBLOCK;
}

bool isInProgress(int code)
{
    return code == EINPROGRESS;
}

bool isRefused(int code)
{
    return code == ECONNREFUSED;
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

qintptr newSocket()
{
    const int h = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (h < 0)
        return kNone;
    if (!prepare(h)) {
        // close() may change errno, and the caller is to see why prepare() failed.
        const int code = errno;
        ::close(h);
        errno = code;
        return kNone;
    }
    return h;
}

void closeSocket(qintptr s)
{
    ::close(fd(s));
}

qintptr acceptOne(qintptr listener)
{
    const int h = ::accept(fd(listener), nullptr, nullptr);
    if (h < 0)
        return kNone;
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so it is set up
    // anew.
    prepare(h);
    return h;
}

int waitOnce(qintptr s, bool writable, int timeoutMs)
{
    // poll() reports errors and hang-ups without being asked, so a failed socket also ends the
    // wait with a result above 0. A negative timeoutMs would wait forever; waitOn passes 0 or
    // more.
    pollfd p{fd(s), short(writable ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, timeoutMs);
}

int connectTo(qintptr s, quint32 address, quint16 port)
{
    const sockaddr_in a = ipv4Address(address, port);
    return ::connect(fd(s), reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

int connectError(qintptr s)
{
    int code = 0;
    socklen_t size = sizeof code;
    // Reading SO_ERROR also clears it, so a second call for the same failure would return 0. If
    // the query itself fails, its code stands in for the connect's.
    if (::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        return errno;
    return code;
}

bool bindAndListen(qintptr s, quint32 address, int backlog)
{
    // Port 0 lets the system pick a free one, which portOf() then reads back.
    const sockaddr_in a = ipv4Address(address, 0);
    return ::bind(fd(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd(s), backlog) == 0;
}

qint64 receive(qintptr s, char* into, qint64 maxBytes)
{
    // maxBytes must be above 0: an empty receive can return 0, which the caller takes for the
    // peer's close.
    return ::recv(fd(s), into, size_t(maxBytes), 0);
}

qint64 send(qintptr s, const char* data, qint64 size)
{
    // Without MSG_NOSIGNAL, sending to a peer that has gone raises SIGPIPE, which ends the program
    // by default; with it the call fails with EPIPE.
    return ::send(fd(s), data, size_t(size), MSG_NOSIGNAL);
}

void shutdownSending(qintptr s)
{
    ::shutdown(fd(s), SHUT_WR);
}

qint64 unsentBytes(qintptr s, bool ended)
{
#ifdef SIOCOUTQ
    // Linux: what the peer has not acknowledged, counting the end-of-stream
    // mark (FIN) as one more once the sending direction is shut down.
    int queued = 0;
    if (::ioctl(fd(s), SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    // With 500 bytes unacknowledged after the shutdown the system says 501 and this gives 500.
    // Once the mark is acknowledged too the count is 0, and qMax keeps it from becoming -1, which
    // would mean "not known".
    return ended ? qMax(0, queued - 1) : queued;
#else
    // Other systems name no such figure in the same way.
    (void)s;
    (void)ended;
    return -1;
#endif
}

void setNoDelay(qintptr s)
{
    // Otherwise the system may hold back a small write until earlier data is acknowledged, which
    // delays short commands.
    const int on = 1;
    ::setsockopt(fd(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setSendBufferSize(qintptr s, int bytes)
{
    ::setsockopt(fd(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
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
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    for (const addrinfo* a = found; a && !address; a = a->ai_next) {
        // The address is copied out as a number, so it outlives the list freed below; the loop
        // stops at the first one found.
        if (a->ai_family == AF_INET)
            address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    ::freeaddrinfo(found);
    return address;
}

} // namespace platform::tcpsystem
