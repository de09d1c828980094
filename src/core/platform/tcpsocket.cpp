#include "core/platform/tcpsocket.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

// The few calls where the two socket libraries differ.
namespace {

#ifdef _WIN32
using Handle = SOCKET;
constexpr int kWouldBlock = WSAEWOULDBLOCK;
constexpr int kInProgress = WSAEWOULDBLOCK;
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kInterrupted = WSAEINTR;
constexpr int kSendFlags = 0;
constexpr int kShutSend = SD_SEND;

int lastError()
{
    return WSAGetLastError();
}
void closeHandle(Handle h)
{
    ::closesocket(h);
}
bool setNonBlocking(Handle h)
{
    u_long on = 1;
    return ::ioctlsocket(h, FIONBIO, &on) == 0;
}
// select() rather than WSAPoll, which does not report a connect that failed.
int pollOne(Handle h, bool writable, int timeoutMs)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(h, &ready);
    FD_SET(h, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &limit);
}
QString systemText(int code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return s;
}
// The socket library is started once for the whole run.
bool socketsReady()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
Handle handleOf(qintptr fd)
{
    return Handle(fd);
}
constexpr qintptr kNone = qintptr(INVALID_SOCKET);
#else
using Handle = int;
constexpr int kWouldBlock = EAGAIN;
constexpr int kInProgress = EINPROGRESS;
constexpr int kRefused = ECONNREFUSED;
constexpr int kInterrupted = EINTR;
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutSend = SHUT_WR;

int lastError()
{
    return errno;
}
void closeHandle(Handle h)
{
    ::close(h);
}
bool setNonBlocking(Handle h)
{
    const int flags = ::fcntl(h, F_GETFL);
    return flags >= 0 && ::fcntl(h, F_SETFL, flags | O_NONBLOCK) == 0;
}
int pollOne(Handle h, bool writable, int timeoutMs)
{
    pollfd p{h, short(writable ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, timeoutMs);
}
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
bool socketsReady()
{
    return true;
}
Handle handleOf(qintptr fd)
{
    return Handle(fd);
}
constexpr qintptr kNone = -1;
#endif

bool wouldBlock(int code)
{
#ifndef _WIN32
    if (code == EWOULDBLOCK)
        return true;
#endif
    return code == kWouldBlock;
}

// Waits until h can be read (or written) or has failed, until the deadline; a
// signal does not end the wait. 1: ready or failed, 0: timeout, -1: failure.
int waitOn(Handle h, bool writable, int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        const int n = pollOne(h, writable, int(qMax<qint64>(0, deadline.remainingTime())));
        if (n >= 0)
            return n > 0 ? 1 : 0;
        if (lastError() != kInterrupted)
            return -1;
    }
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

quint32 addressOf(Handle h, bool peer)
{
    sockaddr_in a;
    socklen_t size = sizeof a;
    std::memset(&a, 0, sizeof a);
    const int r = peer ? ::getpeername(h, reinterpret_cast<sockaddr*>(&a), &size)
                       : ::getsockname(h, reinterpret_cast<sockaddr*>(&a), &size);
    return r == 0 && a.sin_family == AF_INET ? ntohl(a.sin_addr.s_addr) : 0;
}

Handle newSocket()
{
    if (!socketsReady())
        return handleOf(kNone);
    const Handle h = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (h == handleOf(kNone))
        return h;
#ifndef _WIN32
    ::fcntl(h, F_SETFD, FD_CLOEXEC);
#endif
    if (!setNonBlocking(h)) {
        closeHandle(h);
        return handleOf(kNone);
    }
    return h;
}

} // namespace

std::optional<quint32> resolveIPv4(const QString& host)
{
    // An address as text needs no resolver (whose name-service modules would
    // be loaded for it).
    if (const auto address = parseIPv4(host))
        return address;
    if (!socketsReady() || host.isEmpty())
        return std::nullopt;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<quint32> address;
    for (const addrinfo* a = found; a && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    ::freeaddrinfo(found);
    return address;
}

std::optional<quint32> parseIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        // Plain decimal only: "010" is octal to the system's resolver.
        if (!ok || part.isEmpty() || part.size() > 3 || value > 255 || !part.front().isDigit()
            || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return std::nullopt;
        address = (address << 8) | value;
    }
    return address;
}

QString dottedIPv4(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::fail(Error error, const QString& text)
{
    m_error = error;
    m_errorString = text;
    return false;
}

bool TcpSocket::failFromSystem(const QString& what)
{
    const int code = lastError();
    fail(code == kRefused ? Error::Refused : Error::Network, what + systemText(code));
    close();
    return false;
}

bool TcpSocket::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    const auto address = resolveIPv4(host);
    if (!address) {
        close();
        return fail(Error::Network, QStringLiteral("Host %1 not found").arg(host));
    }
    return connectTo(*address, port, timeoutMs);
}

bool TcpSocket::connectTo(quint32 address, quint16 port, int timeoutMs)
{
    if (!beginConnect(address, port))
        return false;
    if (waitForConnected(timeoutMs))
        return true;
    close();
    return false;
}

bool TcpSocket::beginConnect(quint32 address, quint16 port)
{
    close();
    m_error = Error::None;
    m_errorString.clear();
    const Handle h = newSocket();
    if (h == handleOf(kNone))
        return failFromSystem(QStringLiteral("Cannot make a socket: "));
    m_fd = qintptr(h);
    // Commands and replies are small and each waits for the other.
    int on = 1;
    ::setsockopt(h, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in a = ipv4Address(address, port);
    if (::connect(h, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return true;
    const int code = lastError();
    if (code != kInProgress && !wouldBlock(code))
        return failFromSystem(QString());
    m_connecting = true;
    return true;
}

bool TcpSocket::waitForConnected(int timeoutMs)
{
    if (m_fd == kNone)
        return false;
    if (!m_connecting)
        return true;
    const int ready = waitOn(handleOf(m_fd), true, timeoutMs);
    if (ready == 0)
        return fail(Error::Timeout, QStringLiteral("Connection timed out"));
    int soError = 0;
    socklen_t size = sizeof soError;
    ::getsockopt(handleOf(m_fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
    if (ready < 0 || soError != 0) {
        const int why = soError != 0 ? soError : lastError();
        close();
        return fail(why == kRefused ? Error::Refused : Error::Network, systemText(why));
    }
    m_connecting = false;
    m_error = Error::None;
    return true;
}

bool TcpSocket::isConnected() const
{
    return m_fd != kNone && !m_connecting && !m_peerClosed && (m_error == Error::None || m_error == Error::Timeout);
}

quint32 TcpSocket::peerAddress() const
{
    return m_fd == kNone ? 0 : addressOf(handleOf(m_fd), true);
}

quint32 TcpSocket::localAddress() const
{
    return m_fd == kNone ? 0 : addressOf(handleOf(m_fd), false);
}

bool TcpSocket::canReadLine() const
{
    return m_buffer.indexOf('\n', m_taken) >= 0;
}

QByteArray TcpSocket::readLine(qint64 maxBytes)
{
    const qsizetype end = m_buffer.indexOf('\n', m_taken);
    const qint64 length = qMin<qint64>(maxBytes, end >= 0 ? end + 1 - m_taken : bytesAvailable());
    const QByteArray line = m_buffer.mid(m_taken, length);
    consume(length);
    return line;
}

void TcpSocket::consume(qint64 bytes)
{
    m_taken += bytes;
    if (m_taken == m_buffer.size()) {
        m_buffer.clear();
        m_taken = 0;
    }
}

qint64 TcpSocket::receiveOnce(char* into, qint64 maxBytes)
{
    for (;;) {
        const auto n = ::recv(handleOf(m_fd), into, int(qMin<qint64>(maxBytes, 1 << 30)), 0);
        if (n > 0)
            return n;
        if (n == 0) {
            m_peerClosed = true;
            fail(Error::RemoteClosed, QStringLiteral("The remote host closed the connection"));
            return 0;
        }
        const int code = lastError();
        if (code == kInterrupted)
            continue;
        if (wouldBlock(code))
            return -1;
        failFromSystem(QString());
        return 0;
    }
}

bool TcpSocket::waitFor(bool writable, int timeoutMs)
{
    if (m_fd == kNone)
        return fail(Error::Network, QStringLiteral("Not connected"));
    const int ready = waitOn(handleOf(m_fd), writable, timeoutMs);
    if (ready == 0)
        return fail(Error::Timeout, QStringLiteral("Timed out"));
    if (ready < 0)
        return failFromSystem(QString());
    return true;
}

bool TcpSocket::waitForReadyRead(int timeoutMs, qint64 maxBuffered)
{
    if (!isConnected())
        return false;
    // Keep what is already there; drop what was taken before growing.
    if (m_taken > 0) {
        m_buffer.remove(0, m_taken);
        m_taken = 0;
    }
    const qint64 room = maxBuffered - m_buffer.size();
    if (room <= 0) // full: nothing more is taken until the caller takes some
        return true;
    if (!waitFor(false, timeoutMs))
        return false;
    const qsizetype before = m_buffer.size();
    m_buffer.resize(before + room);
    const qint64 n = receiveOnce(m_buffer.data() + before, room);
    if (m_fd == kNone) // a failure closed the connection and dropped what it held
        return false;
    m_buffer.resize(before + qMax<qint64>(0, n));
    if (n < 0) // woken with nothing to read after all
        return fail(Error::Timeout, QStringLiteral("Timed out"));
    return n > 0;
}

qint64 TcpSocket::read(char* data, qint64 maxBytes, int timeoutMs)
{
    if (bytesAvailable() > 0) {
        const qint64 n = qMin(maxBytes, bytesAvailable());
        std::memcpy(data, m_buffer.constData() + m_taken, size_t(n));
        consume(n);
        return n;
    }
    if (!isConnected())
        return 0;
    for (;;) {
        const qint64 n = receiveOnce(data, maxBytes);
        if (n >= 0)
            return n;
        if (!waitFor(false, timeoutMs))
            return 0;
    }
}

qint64 TcpSocket::write(const char* data, qint64 size, int timeoutMs)
{
    if (!isConnected()) {
        if (m_error == Error::None)
            fail(Error::Network, QStringLiteral("Not connected"));
        return 0;
    }
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    qint64 written = 0;
    while (written < size) {
        const auto n = ::send(handleOf(m_fd), data + written, int(qMin<qint64>(size - written, 1 << 30)), kSendFlags);
        if (n > 0) {
            written += n;
            continue;
        }
        const int code = lastError();
        if (code == kInterrupted)
            continue;
        if (!wouldBlock(code)) {
            failFromSystem(QString());
            break;
        }
        if (!waitFor(true, int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
    }
    return written;
}

void TcpSocket::setSendBufferSize(int bytes)
{
    if (m_fd != kNone)
        ::setsockopt(handleOf(m_fd), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void TcpSocket::shutdownSending()
{
    if (m_fd != kNone)
        ::shutdown(handleOf(m_fd), kShutSend);
}

bool TcpSocket::waitForPeerClose(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    char sink[4096];
    m_buffer.clear();
    m_taken = 0;
    while (isConnected()) {
        if (read(sink, sizeof sink, int(qMax<qint64>(0, deadline.remainingTime()))) == 0 && m_error == Error::Timeout)
            return false;
    }
    return true;
}

void TcpSocket::close()
{
    if (m_fd == kNone)
        return;
    closeHandle(handleOf(m_fd));
    m_fd = kNone;
    m_connecting = false;
    m_peerClosed = false;
    m_buffer.clear();
    m_taken = 0;
}

TcpListener::~TcpListener()
{
    if (m_fd != kNone)
        closeHandle(handleOf(m_fd));
}

bool TcpListener::listen(quint32 address)
{
    const Handle h = newSocket();
    if (h == handleOf(kNone)) {
        m_errorString = systemText(lastError());
        return false;
    }
    const sockaddr_in a = ipv4Address(address, 0);
    if (::bind(h, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(h, 1) != 0) {
        m_errorString = systemText(lastError());
        closeHandle(h);
        return false;
    }
    m_fd = qintptr(h);
    return true;
}

quint32 TcpListener::address() const
{
    return m_fd == kNone ? 0 : addressOf(handleOf(m_fd), false);
}

quint16 TcpListener::port() const
{
    if (m_fd == kNone)
        return 0;
    sockaddr_in a;
    socklen_t size = sizeof a;
    std::memset(&a, 0, sizeof a);
    if (::getsockname(handleOf(m_fd), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 0;
    return ntohs(a.sin_port);
}

std::unique_ptr<TcpSocket> TcpListener::accept(int timeoutMs)
{
    if (m_fd == kNone)
        return nullptr;
    if (waitOn(handleOf(m_fd), false, timeoutMs) <= 0)
        return nullptr;
    const Handle h = ::accept(handleOf(m_fd), nullptr, nullptr);
    if (h == handleOf(kNone)) {
        m_errorString = systemText(lastError());
        return nullptr;
    }
#ifndef _WIN32
    ::fcntl(h, F_SETFD, FD_CLOEXEC);
#endif
    setNonBlocking(h);
    auto socket = std::make_unique<TcpSocket>();
    socket->m_fd = qintptr(h);
    return socket;
}

} // namespace platform
