// The shared part of the TCP layer: the time limits, the buffer of received
// bytes and what each failure means. The system's calls are behind
// tcpsocket_system.h, in tcpsocket_unix.cpp and tcpsocket_win.cpp.

#include "core/platform/tcpsocket.h"

#include "core/platform/tcpsocket_system.h"
#include "core/platform/tls.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <cstring>

namespace platform {

namespace sys = tcpsystem;
using sys::kNone;

namespace {

// One call of the system moves at most this much, so that its size fits an int.
constexpr qint64 kMaxPerCall = 1 << 30;

// Waits until s can be read (or written) or has failed, until the deadline; a
// signal does not end the wait. 1: ready or failed, 0: timeout, -1: failure.
int waitOn(qintptr s, bool writable, int timeoutMs)
{
    // The limit is fixed once, so a wait resumed after a signal gets the time left and not a fresh
    // timeoutMs. Negative limits become 0, because QDeadlineTimer and poll() both read them as
    // waiting without end.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        const int n = sys::waitOnce(s, writable, int(qMax<qint64>(0, deadline.remainingTime())));
        if (n >= 0)
            return n > 0 ? 1 : 0;
        if (!sys::isInterrupted(sys::lastError()))
            return -1;
    }
}

} // namespace

std::optional<quint32> resolveIPv4(const QString& host)
{
    // An address as text needs no resolver (whose name-service modules would
    // be loaded for it).
    if (const auto address = parseIPv4(host))
        return address;
    if (host.isEmpty())
        return std::nullopt;
    return sys::resolveName(host.toUtf8());
}

std::optional<quint32> parseIPv4(const QString& text)
{
    // Empty parts are kept: "1..2.3" gives four parts and fails below on the empty one, while
    // "1.2.3.4." gives five and fails at once.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        // toUInt() alone is too lenient, since it accepts a sign or leading blanks; the test of
        // the first character turns away "+5" and " 5". A lone "0" passes, as the leading-zero
        // rule applies from two characters on.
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
    // The reverse of parseIPv4: 0x7f000001 gives 127 from the top byte, then 0, 0 and 1.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

// Constructor and destructor are defined here because the header just declares TlsChannel, and the
// unique_ptr to it needs the complete type from tls.h.
TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket()
{
    close();
}

// Returns false so that callers can write "return fail(...)". It records the reason and leaves the
// socket as it is; where the connection must end, the caller closes it.
bool TcpSocket::fail(Error error, const QString& text)
{
    m_error = error;
    m_errorString = text;
    return false;
}

bool TcpSocket::failFromSystem(const QString& what)
{
    // The code is read before anything else, since building the text or closing the socket can
    // make calls that overwrite it.
    const int code = sys::lastError();
    fail(sys::isRefused(code) ? Error::Refused : Error::Network, what + sys::systemText(code));
    close();
    return false;
}

bool TcpSocket::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    const auto address = resolveIPv4(host);
    if (!address) {
        // An earlier connection ends even when the new host is not found, as it would in
        // beginConnect. close() leaves the error alone, so it may come before or after fail().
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
    // After a timeout waitForConnected leaves the attempt running for another slice. This call
    // promises a result in one go, so it gives the attempt up; error() keeps the reason.
    close();
    return false;
}

bool TcpSocket::beginConnect(quint32 address, quint16 port)
{
    close();
    // close() does not touch the error, so the last connection's reason is cleared here; left
    // standing, it would make isConnected() false for the new one.
    m_error = Error::None;
    m_errorString.clear();
    const qintptr s = sys::newSocket();
    if (s == kNone)
        return failFromSystem(QStringLiteral("Cannot make a socket: "));
    // Stored before connecting, so that failFromSystem closes this socket if the connect fails at
    // once.
    m_fd = s;
    // Commands and replies are small and each waits for the other.
    sys::setNoDelay(s);
    if (sys::connectTo(s, address, port) == 0)
        return true;
    const int code = sys::lastError();
    // A non-blocking connect that goes on reports "in progress" on Unix and "would block" on
    // Winsock; any other code is a real failure.
    if (!sys::isInProgress(code) && !sys::isWouldBlock(code))
        return failFromSystem(QString());
    m_connecting = true;
    return true;
}

bool TcpSocket::waitForConnected(int timeoutMs)
{
    // No new error is set here, so the reason beginConnect recorded for its failure stays
    // readable.
    if (m_fd == kNone)
        return false;
    if (!m_connecting)
        return true;
    // The system marks a connecting socket writable when the attempt ends, whether it succeeded or
    // not, which is why connectError() is asked afterwards.
    const int ready = waitOn(m_fd, true, timeoutMs);
    // m_connecting stays true and the socket stays open, so the next call goes on waiting for the
    // same attempt.
    if (ready == 0)
        return fail(Error::Timeout, QStringLiteral("Connection timed out"));
    // Taken before connectError(), whose own system call could replace the code.
    const int waitError = ready < 0 ? sys::lastError() : 0;
    const int connectError = sys::connectError(m_fd);
    if (ready < 0 || connectError != 0) {
        // The connect's own failure says more than a failed wait, so it wins when both are there.
        const int why = connectError != 0 ? connectError : waitError;
        close();
        return fail(sys::isRefused(why) ? Error::Refused : Error::Network, sys::systemText(why));
    }
    m_connecting = false;
    // Clears the Timeout that an earlier slice may have left.
    m_error = Error::None;
    return true;
}

bool TcpSocket::isConnected() const
{
    // Timeout still counts as connected, because a limit that ran out does no harm to the stream.
    // After the peer's orderly close m_fd stays open and m_peerClosed makes this false, while the
    // buffered bytes can still be taken.
    return m_fd != kNone && !m_connecting && !m_peerClosed && (m_error == Error::None || m_error == Error::Timeout);
}

quint32 TcpSocket::peerAddress() const
{
    return m_fd == kNone ? 0 : sys::addressOf(m_fd, true).value_or(0);
}

quint32 TcpSocket::localAddress() const
{
    return m_fd == kNone ? 0 : sys::addressOf(m_fd, false).value_or(0);
}

bool TcpSocket::canReadLine() const
{
    // The search starts at m_taken, since the bytes before it were handed out already and may hold
    // line ends.
    return m_buffer.indexOf('\n', m_taken) >= 0;
}

QByteArray TcpSocket::readLine(qint64 maxBytes)
{
    const qsizetype end = m_buffer.indexOf('\n', m_taken);
    // With "ab\ncd" untaken, the first call gives "ab\n" and the next gives "cd", although its
    // line is not complete. A line longer than maxBytes comes in pieces, so a caller that needs
    // whole lines asks canReadLine() first and checks for the final "\n".
    const qint64 length = qMin<qint64>(maxBytes, end >= 0 ? end + 1 - m_taken : bytesAvailable());
    const QByteArray line = m_buffer.mid(m_taken, length);
    consume(length);
    return line;
}

void TcpSocket::consume(qint64 bytes)
{
    // Taking moves an index instead of shifting the bytes, which keeps many short reads cheap.
    // bytes must not exceed bytesAvailable(), so that m_taken stays within the buffer;
    // waitForReadyRead drops the taken front later.
    m_taken += bytes;
    if (m_taken == m_buffer.size()) {
        m_buffer.clear();
        m_taken = 0;
    }
}

void TcpSocket::failTls()
{
    // The channel is asked for its reason before close(), which destroys it.
    fail(m_tls && m_tls->certificateRefused() ? Error::Certificate : Error::Tls,
         m_tls ? m_tls->failure() : QStringLiteral("TLS failed"));
    close();
}

bool TcpSocket::waitForTurn(int timeoutMs)
{
    // A TLS read may first have to send something. receiveOnce notes that in m_tlsWantsWrite, and
    // waiting for readability then could last until the timeout.
    return waitFor(m_tls && m_tlsWantsWrite, timeoutMs);
}

bool TcpSocket::startTls(TlsSession& session, int timeoutMs)
{
    if (!isConnected() || m_tls)
        return fail(Error::Network, QStringLiteral("Not connected"));
    if (bytesAvailable() > 0) {
        fail(Error::Tls, QStringLiteral("The server sent bytes before TLS began."));
        close();
        return false;
    }
    QString why;
    // The channel works on m_fd directly, so from here on the stream's bytes must pass through
    // m_tls and no longer through sys::receive or sys::send.
    m_tls = TlsChannel::create(session, m_fd, &why);
    if (!m_tls) {
        fail(Error::Tls, why);
        close();
        return false;
    }
    // One deadline covers all rounds of the handshake, however many messages it takes.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        const TlsChannel::Result r = m_tls->handshake();
        if (r == TlsChannel::Result::Done) {
            m_error = Error::None;
            return true;
        }
        // Closed is a failure here too: a peer that ends during the handshake leaves no secured
        // connection.
        if (r != TlsChannel::Result::WantRead && r != TlsChannel::Result::WantWrite) {
            failTls();
            return false;
        }
        if (!waitFor(r == TlsChannel::Result::WantWrite, int(qMax<qint64>(0, deadline.remainingTime())))) {
            // Just the general "Timed out" is made more precise; after another failure the
            // system's text stays. waitFor has then closed the socket already and the close()
            // below does nothing.
            if (m_error == Error::Timeout)
                m_errorString = QStringLiteral("TLS handshake timed out");
            close();
            return false;
        }
    }
}

bool TcpSocket::isResumed() const
{
    return m_tls && m_tls->resumed();
}

qint64 TcpSocket::receiveOnce(char* into, qint64 maxBytes)
{
    if (m_tls) {
        qint64 n = 0;
        const TlsChannel::Result r = m_tls->read(into, maxBytes, &n);
        // Set on each TLS read, so that an earlier wish to write does not steer a later wait.
        m_tlsWantsWrite = r == TlsChannel::Result::WantWrite;
        switch (r) {
        case TlsChannel::Result::Done:
            return n;
        case TlsChannel::Result::WantRead:
        case TlsChannel::Result::WantWrite:
            return -1;
        case TlsChannel::Result::Closed:
            // The peer's end of TLS is answered with ours (the system takes
            // these few bytes at once, else they are left), so that the
            // server keeps the session that a next connection takes up.
            m_tls->shutdown();
            // The socket is not closed here, because close() would also drop the received bytes
            // that the caller has not taken yet.
            m_peerClosed = true;
            fail(Error::RemoteClosed, QStringLiteral("The remote host closed the connection"));
            return 0;
        case TlsChannel::Result::Failed:
            break;
        }
        // failTls destroys the channel and closes the socket, so m_tls and m_fd must not be used
        // after it.
        failTls();
        return 0;
    }
    for (;;) {
        const qint64 n = sys::receive(m_fd, into, qMin(maxBytes, kMaxPerCall));
        if (n > 0)
            return n;
        if (n == 0) {
            m_peerClosed = true;
            fail(Error::RemoteClosed, QStringLiteral("The remote host closed the connection"));
            return 0;
        }
        const int code = sys::lastError();
        if (sys::isInterrupted(code))
            continue;
        // Nothing there yet is no error: -1 tells the caller to wait and try again, while 0 means
        // that the stream is over.
        if (sys::isWouldBlock(code))
            return -1;
        failFromSystem(QString());
        return 0;
    }
}

// The two ways to fail differ: a timeout leaves the connection usable, a failed wait closes it.
// Callers tell them apart by m_error.
bool TcpSocket::waitFor(bool writable, int timeoutMs)
{
    if (m_fd == kNone)
        return fail(Error::Network, QStringLiteral("Not connected"));
    const int ready = waitOn(m_fd, writable, timeoutMs);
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
    // The taken front is gone by now, so size() is what is still untaken: with a limit of 65536
    // and 60000 bytes held, up to 5536 more are received. A room of 0 must not reach receiveOnce,
    // where an empty receive could look like the peer's close.
    const qint64 room = maxBuffered - m_buffer.size();
    if (room <= 0) // full: nothing more is taken until the caller takes some
        return true;
    // Over TLS the socket may be readable with no byte of the stream in it
    // (the rest of a record, a session the server hands out): the wait goes
    // on until bytes come or the time is over. TLS may also hold bytes of
    // the stream already, which no wait on the socket would show: it is
    // read before any wait.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (bool waited = false;; waited = true) {
        if (waited && !waitForTurn(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        const qsizetype before = m_buffer.size();
        // The buffer grows first so that the bytes land in it directly; the unused tail is cut off
        // below.
        m_buffer.resize(before + room);
        const qint64 n = receiveOnce(m_buffer.data() + before, room);
        // This must come before the second resize: close() has emptied the buffer, and resizing it
        // to the old length would bring back bytes that nobody sent.
        if (m_fd == kNone) // a failure closed the connection and dropped what it held
            return false;
        m_buffer.resize(before + qMax<qint64>(0, n));
        if (n >= 0)
            return n > 0;
        // Ends the loop when the socket keeps waking without giving a byte. With a limit of 0
        // there are thus at most two tries to read, one before the wait and one after it.
        if (waited && deadline.hasExpired()) // woken with nothing to read after all
            return fail(Error::Timeout, QStringLiteral("Timed out"));
    }
}

qint64 TcpSocket::read(char* data, qint64 maxBytes, int timeoutMs)
{
    // Buffered bytes go out first to keep the stream's order, also after the peer has closed. The
    // call is not topped up: with 10 bytes held, a request for 100 returns 10.
    if (bytesAvailable() > 0) {
        const qint64 n = qMin(maxBytes, bytesAvailable());
        std::memcpy(data, m_buffer.constData() + m_taken, size_t(n));
        consume(n);
        return n;
    }
    if (!isConnected())
        return 0;
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        // The buffer is empty here, so receiving straight into data skips nothing. Reading comes
        // before waiting because TLS may already hold bytes that a wait on the socket would not
        // show.
        const qint64 n = receiveOnce(data, maxBytes);
        if (n >= 0)
            return n;
        if (!waitForTurn(int(qMax<qint64>(0, deadline.remainingTime()))))
            return 0;
    }
}

qint64 TcpSocket::write(const char* data, qint64 size, int timeoutMs)
{
    if (!isConnected()) {
        // The reason an earlier call recorded is kept, as it says more than "Not connected".
        if (m_error == Error::None)
            fail(Error::Network, QStringLiteral("Not connected"));
        return 0;
    }
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    qint64 written = 0;
    while (m_tls && written < size) {
        qint64 n = 0;
        // When TLS has to wait, written does not move, so the next round offers the same bytes
        // again. A write may need the socket readable, hence the direction is taken from the
        // result.
        const TlsChannel::Result r = m_tls->write(data + written, qMin(size - written, kMaxPerCall), &n);
        if (r == TlsChannel::Result::Done) {
            written += n;
        } else if (r == TlsChannel::Result::WantRead || r == TlsChannel::Result::WantWrite) {
            if (!waitFor(r == TlsChannel::Result::WantWrite, int(qMax<qint64>(0, deadline.remainingTime()))))
                break;
        } else {
            failTls();
            break;
        }
    }
    while (!m_tls && written < size) {
        const qint64 n = sys::send(m_fd, data + written, qMin(size - written, kMaxPerCall));
        if (n > 0) {
            // The system may take a part: of 100000 bytes it may accept 65536, and the next round
            // offers the remaining 34464.
            written += n;
            continue;
        }
        const int code = sys::lastError();
        if (sys::isInterrupted(code))
            continue;
        if (!sys::isWouldBlock(code)) {
            failFromSystem(QString());
            break;
        }
        // The send buffer is full; the socket becomes writable again once the peer has
        // acknowledged enough.
        if (!waitFor(true, int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
    }
    return written;
}

qint64 TcpSocket::unsentBytes() const
{
    return m_fd == kNone || m_connecting ? -1 : sys::unsentBytes(m_fd, m_sendingEnded);
}

void TcpSocket::setSendBufferSize(int bytes)
{
    // The size belongs to the socket, so it can be set from beginConnect on and has to be set
    // again for each new connection.
    if (m_fd != kNone)
        sys::setSendBufferSize(m_fd, bytes);
}

void TcpSocket::shutdownSending()
{
    if (m_fd == kNone)
        return;
    if (m_tls) {
        const TlsChannel::Result r = m_tls->shutdown();
        if (r == TlsChannel::Result::WantRead || r == TlsChannel::Result::WantWrite) {
            m_tlsEndPending = true; // waitForPeerClose sends the rest
            // The sending direction must stay open until TLS's end is out, or the rest could not
            // be sent and the peer would see a cut stream.
            return;
        }
        if (r == TlsChannel::Result::Failed) {
            failTls();
            return;
        }
    }
    sys::shutdownSending(m_fd);
    // Tells unsentBytes() that the end-of-stream mark may be in the system's count.
    m_sendingEnded = true;
}

bool TcpSocket::waitForPeerClose(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    char sink[4096];
    // Without this, read() would serve the old bytes from the buffer before it looked at the
    // socket.
    m_buffer.clear();
    m_taken = 0;
    while (m_tlsEndPending && isConnected()) {
        const TlsChannel::Result r = m_tls->shutdown();
        if (r == TlsChannel::Result::Done) {
            m_tlsEndPending = false;
            sys::shutdownSending(m_fd);
            m_sendingEnded = true;
        } else if (r == TlsChannel::Result::WantRead || r == TlsChannel::Result::WantWrite) {
            if (!waitFor(r == TlsChannel::Result::WantWrite, int(qMax<qint64>(0, deadline.remainingTime()))))
                return m_error != Error::Timeout;
        } else {
            failTls();
        }
    }
    while (isConnected()) {
        // read() gives 0 for a timeout as well as for a close or failure, so m_error decides. In
        // the latter cases isConnected() turns false and ends the loop.
        if (read(sink, sizeof sink, int(qMax<qint64>(0, deadline.remainingTime()))) == 0 && m_error == Error::Timeout)
            return false;
    }
    return true;
}

void TcpSocket::close()
{
    if (m_fd == kNone)
        return;
    // The channel was created on m_fd, so it is destroyed while the handle is still valid. m_error
    // and its text are left as they are: callers record the reason and then close.
    m_tls.reset();
    m_tlsWantsWrite = false;
    m_tlsEndPending = false;
    sys::closeSocket(m_fd);
    m_fd = kNone;
    m_connecting = false;
    m_peerClosed = false;
    m_sendingEnded = false;
    m_buffer.clear();
    m_taken = 0;
}

TcpListener::~TcpListener()
{
    if (m_fd != kNone)
        sys::closeSocket(m_fd);
}

bool TcpListener::listen(quint32 address)
{
    const qintptr s = sys::newSocket();
    if (s == kNone) {
        m_errorString = sys::systemText(sys::lastError());
        return false;
    }
    if (!sys::bindAndListen(s, address, 1)) {
        // The text is fetched before closeSocket(), which could replace the error code.
        m_errorString = sys::systemText(sys::lastError());
        sys::closeSocket(s);
        return false;
    }
    // Set once the socket really listens, so until then address() and port() give 0.
    m_fd = s;
    return true;
}

quint32 TcpListener::address() const
{
    return m_fd == kNone ? 0 : sys::addressOf(m_fd, false).value_or(0);
}

quint16 TcpListener::port() const
{
    return m_fd == kNone ? 0 : sys::portOf(m_fd).value_or(0);
}

std::unique_ptr<TcpSocket> TcpListener::accept(int timeoutMs)
{
    if (m_fd == kNone)
        return nullptr;
    // A listening socket counts as readable when a connection waits to be accepted. A timeout or a
    // failed wait leaves errorString() unchanged.
    if (waitOn(m_fd, false, timeoutMs) <= 0)
        return nullptr;
    // The waiting connection may vanish between the wait and this call; the listener does not
    // block, so accept then fails instead of hanging beyond the limit.
    const qintptr s = sys::acceptOne(m_fd);
    if (s == kNone) {
        m_errorString = sys::systemText(sys::lastError());
        return nullptr;
    }
    auto socket = std::make_unique<TcpSocket>();
    // A new TcpSocket has no error and no connect under way, so with the handle set it counts as
    // connected at once. From here on it owns the handle and closes it, independently of the
    // listener.
    socket->m_fd = s;
    return socket;
}

} // namespace platform
