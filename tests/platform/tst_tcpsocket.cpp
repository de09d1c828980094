// The blocking TCP of the FTP client and the update protocol against real
// connections on 127.0.0.1: its time limits, its failures and what it keeps
// of a stream. The other end is the system's own sockets on a thread of the
// test (peer below), so no fault of the layer is mirrored on both sides.

#include "core/platform/tcpsocket.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::TcpListener;
using platform::TcpSocket;
using Error = platform::TcpSocket::Error;

Q_DECLARE_METATYPE(platform::TcpSocket::Error)

namespace {

constexpr quint32 kLocal = 0x7f000001; // 127.0.0.1
// No call of a peer waits longer, so a case that fails cannot hang the run.
constexpr int kPeerLimitMs = 10000;
// How much later than its limit a wait may end on a busy machine.
constexpr int kLateMs = 500;

sockaddr_in localAddress(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLocal);
    a.sin_port = htons(port);
    return a;
}

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// A socket listening on 127.0.0.1 at a port the system picks; -1 on failure.
int listenLocal(int backlog, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before listening, so the connections it accepts start with it.
    if (receiveBuffer > 0)
        setOption(fd, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    const sockaddr_in a = localAddress(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 ? ntohs(a.sin_port) : 0;
}

// A port on which nobody listens (it was free a moment ago).
quint16 closedPort()
{
    const int fd = listenLocal(1);
    const quint16 port = portOf(fd);
    ::close(fd);
    return port;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Sends in writes of pieceSize bytes with a pause between them, so that they
// arrive one by one.
bool sendInPieces(int fd, const QByteArray& bytes, int pieceSize)
{
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        if (!sendAll(fd, bytes.mid(at, pieceSize)))
            return false;
        ::usleep(2000);
    }
    return true;
}

// Everything up to the end of the stream; sawEnd tells whether the end came
// (and not a failure or the peer's own time limit).
QByteArray receiveToEnd(int fd, bool* sawEnd)
{
    QByteArray bytes;
    char piece[4096];
    for (;;) {
        const auto n = ::recv(fd, piece, sizeof piece, 0);
        if (n > 0) {
            bytes.append(piece, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        *sawEnd = n == 0;
        return bytes;
    }
}

// Ends a connection with a reset instead of an orderly close.
void resetAndClose(int& fd)
{
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    fd = -1;
}

// The other end of one connection, on a thread of its own: listens on
// 127.0.0.1 at a port the system picks, accepts one connection, runs its
// script on it and closes it (unless the script did). A script that must
// wait for the test takes its word (waitForWord); the end of the Peer gives
// every word, then waits for the script to end.
class Peer {
public:
    using Script = std::function<void(int& fd, Peer& peer)>;

    explicit Peer(Script script, int receiveBuffer = 0) : m_listener(listenLocal(1, receiveBuffer))
    {
        m_port = portOf(m_listener);
        m_thread = std::thread([this, script] {
            // In slices, so that a peer nobody connected to ends with the test.
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                pollfd p{m_listener, POLLIN, 0};
                if (::poll(&p, 1, 50) == 1)
                    break;
                if (m_ending || waited.elapsed() > kPeerLimitMs)
                    return;
            }
            int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            const timeval limit{kPeerLimitMs / 1000, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            script(fd, *this);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Peer()
    {
        m_ending = true;
        m_words.release(1000);
        join();
        ::close(m_listener);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    quint16 port() const { return m_port; }
    // The test's word to a script waiting for it.
    void say() { m_words.release(); }
    bool waitForWord() { return m_words.tryAcquire(1, kPeerLimitMs); }
    // Waits for the script to end (what it wrote down can be read then).
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listener;
    quint16 m_port = 0;
    QSemaphore m_words;
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};

// Sends nothing and reads nothing until the test's word.
void staySilent(int&, Peer& peer)
{
    peer.waitForWord();
}

// A listening socket that never accepts, its queue of one connection taken
// by a socket of its own: a connection to it is neither accepted nor refused.
class FullBacklog {
public:
    FullBacklog() : m_listener(listenLocal(0))
    {
        const sockaddr_in a = localAddress(portOf(m_listener));
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_filled = ::connect(m_filler, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~FullBacklog()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool isFull() const { return m_filled; }
    quint16 port() const { return portOf(m_listener); }
    // Takes the waiting connection off the queue: room for one more.
    void acceptOne()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd >= 0)
            m_accepted.push_back(fd);
    }

private:
    int m_listener;
    int m_filler = -1;
    bool m_filled = false;
    std::vector<int> m_accepted;
};

// Signals without SA_RESTART sent to the thread that makes it, every few
// milliseconds for its life: each one interrupts a system call that waits.
class SignalStorm {
public:
    SignalStorm()
    {
        struct sigaction action {};
        action.sa_handler = [](int) { ++s_delivered; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
        s_delivered = 0;
        const pthread_t target = ::pthread_self();
        m_thread = std::thread([this, target] {
            while (!m_stop) {
                ::pthread_kill(target, SIGUSR1);
                ::usleep(5000);
            }
        });
    }
    ~SignalStorm()
    {
        m_stop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_old, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    static int delivered() { return s_delivered; }

private:
    static inline std::atomic<int> s_delivered{0};
    struct sigaction m_old {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Waits with waitForReadyRead until a whole line is there; false when a wait
// fails first.
bool waitForLine(TcpSocket& socket, qint64 maxBuffered)
{
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(2000, maxBuffered))
            return false;
    }
    return true;
}

} // namespace

class TstTcpSocket : public QObject {
    Q_OBJECT
private slots:
    void addressesAsText_data();
    void addressesAsText();
    void connectFailsAtOnce_data();
    void connectFailsAtOnce();
    void connectToUnacceptingPeerEndsAtItsLimit_data();
    void connectToUnacceptingPeerEndsAtItsLimit();
    void connectKeepsTryingBetweenSlices();
    void connectedBothWays();
    void silentPeerEndsTheWaitAtItsLimit_data();
    void silentPeerEndsTheWaitAtItsLimit();
    void lineComesWholeFromPieces_data();
    void lineComesWholeFromPieces();
    void overLongLineIsCutAtTheLimit();
    void peerEndsMidLine_data();
    void peerEndsMidLine();
    void writeToPeerThatStopsReadingIsBounded_data();
    void writeToPeerThatStopsReadingIsBounded();
    void writeToPeerThatResetFails();
    void halfCloseLetsThePeerSeeTheEnd_data();
    void halfCloseLetsThePeerSeeTheEnd();
    void unsentBytesAreWhatThePeerHasNotTaken();
    void interruptedCallsGoOn_data();
    void interruptedCallsGoOn();
};

void TstTcpSocket::addressesAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("address");
    QTest::newRow("loopback") << "127.0.0.1" << true << kLocal;
    QTest::newRow("highest") << "255.255.255.255" << true << 0xffffffffu;
    QTest::newRow("zero") << "0.0.0.0" << true << 0u;
    QTest::newRow("leading zero (octal to the resolver)") << "010.0.0.1" << false << 0u;
    QTest::newRow("part above 255") << "256.0.0.1" << false << 0u;
    QTest::newRow("three parts") << "127.0.1" << false << 0u;
    QTest::newRow("five parts") << "1.2.3.4.5" << false << 0u;
    QTest::newRow("empty part") << "1..3.4" << false << 0u;
    QTest::newRow("sign") << "+1.2.3.4" << false << 0u;
    QTest::newRow("blank") << " 1.2.3.4" << false << 0u;
    QTest::newRow("hexadecimal") << "0x7f.0.0.1" << false << 0u;
    QTest::newRow("name") << "localhost" << false << 0u;
}

void TstTcpSocket::addressesAsText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, address);
    const auto parsed = platform::parseIPv4(text);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(*parsed, address);
    QCOMPARE(platform::dottedIPv4(address), text);
    QCOMPARE(platform::resolveIPv4(text), parsed);
}

void TstTcpSocket::connectFailsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<Error>("error");
    QTest::newRow("closed port, dotted") << "127.0.0.1" << Error::Refused;
    QTest::newRow("closed port, by name") << "localhost" << Error::Refused;
    QTest::newRow("no such host") << "no-such-host.invalid" << Error::Network;
}

void TstTcpSocket::connectFailsAtOnce()
{
    QFETCH(QString, host);
    QFETCH(Error, error);
    TcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!socket.connectTo(host, closedPort(), 5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(socket.error(), error);
    QVERIFY(!socket.errorString().isEmpty());
    QVERIFY(!socket.isConnected());
    QCOMPARE(socket.peerAddress(), 0u);
    char byte;
    QCOMPARE(socket.read(&byte, 1, 0), 0);
    QCOMPARE(socket.write("x", 1, 0), 0);
}

void TstTcpSocket::connectToUnacceptingPeerEndsAtItsLimit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("by address") << "address" << 300;
    QTest::newRow("by name") << "name" << 300;
    QTest::newRow("in two steps") << "two steps" << 300;
    QTest::newRow("no time at all") << "address" << 0;
}

void TstTcpSocket::connectToUnacceptingPeerEndsAtItsLimit()
{
    QFETCH(QString, how);
    QFETCH(int, limitMs);
    FullBacklog peer;
    QVERIFY(peer.isFull());
    TcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    bool connected;
    if (how == "address") {
        connected = socket.connectTo(kLocal, peer.port(), limitMs);
    } else if (how == "name") {
        connected = socket.connectTo(QStringLiteral("127.0.0.1"), peer.port(), limitMs);
    } else {
        QVERIFY(socket.beginConnect(kLocal, peer.port()));
        connected = socket.waitForConnected(limitMs);
    }
    const qint64 took = clock.elapsed();
    QVERIFY(!connected);
    QVERIFY2(took >= limitMs && took < limitMs + kLateMs, qPrintable(QString::number(took)));
    QCOMPARE(socket.error(), Error::Timeout);
    QVERIFY(!socket.isConnected());
}

void TstTcpSocket::connectKeepsTryingBetweenSlices()
{
    // The update protocol waits for its connection in slices, looking for a
    // cancel between them: the attempt goes on over the slices, and takes
    // the connection once the peer has room for it.
    FullBacklog peer;
    QVERIFY(peer.isFull());
    TcpSocket socket;
    QVERIFY(socket.beginConnect(kLocal, peer.port()));
    for (int slice = 0; slice < 3; ++slice) {
        QVERIFY(!socket.waitForConnected(100));
        QCOMPARE(socket.error(), Error::Timeout);
        QVERIFY(!socket.isConnected());
    }
    peer.acceptOne();
    // The system sends the connection's opening again about a second after the first.
    QVERIFY2(socket.waitForConnected(5000), qPrintable(socket.errorString()));
    QVERIFY(socket.isConnected());
    QCOMPARE(socket.error(), Error::None);
    QCOMPARE(socket.peerAddress(), kLocal);
    QCOMPARE(socket.localAddress(), kLocal);
}

void TstTcpSocket::connectedBothWays()
{
    // Our listener (the FTP client's data connection in active mode) takes a
    // peer's connection, and bytes go both ways over it.
    TcpListener listener;
    QVERIFY2(listener.listen(kLocal), qPrintable(listener.errorString()));
    QCOMPARE(listener.address(), kLocal);
    QVERIFY(listener.port() != 0);
    QByteArray peerGot;
    bool peerSawEnd = false;
    std::thread peer([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = localAddress(listener.port());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            sendAll(fd, "from the peer\n");
            const timeval limit{kPeerLimitMs / 1000, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            peerGot = receiveToEnd(fd, &peerSawEnd);
        }
        ::close(fd);
    });
    std::unique_ptr<TcpSocket> socket = listener.accept(5000);
    if (!socket) {
        peer.join();
        QFAIL(qPrintable(listener.errorString()));
    }
    QVERIFY(socket->isConnected());
    QCOMPARE(socket->peerAddress(), kLocal);
    const bool lineCame = waitForLine(*socket, 8192);
    QCOMPARE(socket->write("to the peer\n", 12, 2000), 12);
    socket->close();
    QVERIFY(!socket->isConnected());
    peer.join();
    QVERIFY(lineCame);
    QVERIFY(peerSawEnd);
    QCOMPARE(peerGot, QByteArray("to the peer\n"));
}

void TstTcpSocket::silentPeerEndsTheWaitAtItsLimit_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("limitMs");
    for (const char* call : {"waitForReadyRead", "read", "waitForPeerClose", "accept"}) {
        QTest::addRow("%s, 300 ms", call) << call << 300;
        QTest::addRow("%s, no time at all", call) << call << 0;
    }
}

void TstTcpSocket::silentPeerEndsTheWaitAtItsLimit()
{
    QFETCH(QString, call);
    QFETCH(int, limitMs);
    Peer peer(staySilent);
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    TcpListener listener;
    QVERIFY(listener.listen(kLocal));
    char byte;
    QElapsedTimer clock;
    clock.start();
    bool gotSomething;
    if (call == "waitForReadyRead")
        gotSomething = socket.waitForReadyRead(limitMs);
    else if (call == "read")
        gotSomething = socket.read(&byte, 1, limitMs) != 0;
    else if (call == "waitForPeerClose")
        gotSomething = socket.waitForPeerClose(limitMs);
    else
        gotSomething = listener.accept(limitMs) != nullptr;
    const qint64 took = clock.elapsed();
    QVERIFY(!gotSomething);
    QVERIFY2(took >= limitMs && took < limitMs + kLateMs, qPrintable(QString::number(took)));
    if (call != "accept")
        QCOMPARE(socket.error(), Error::Timeout);
    // The time limit leaves the connection as it was.
    QVERIFY(socket.isConnected());
    QCOMPARE(socket.write("x", 1, 1000), 1);
}

void TstTcpSocket::lineComesWholeFromPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QList<QByteArray>>("lines");
    const QByteArray reply = "220-Welcome\r\n220 Ready\r\n";
    const QList<QByteArray> replyLines{"220-Welcome\r\n", "220 Ready\r\n"};
    QTest::newRow("a byte at a time") << reply << 1 << replyLines;
    QTest::newRow("line end split between writes") << reply << 12 << replyLines;
    QTest::newRow("two lines in one write") << reply << int(reply.size()) << replyLines;
    QTest::newRow("bare line feeds") << QByteArray("a\nb\n\n") << 1 << QList<QByteArray>{"a\n", "b\n", "\n"};
    const QByteArray longLine = QByteArray(8000, 'x') + "\r\n";
    QTest::newRow("long line in pieces") << longLine << 1000 << QList<QByteArray>{longLine};
}

void TstTcpSocket::lineComesWholeFromPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, pieceSize);
    QFETCH(QList<QByteArray>, lines);
    Peer peer([&](int& fd, Peer& p) {
        sendInPieces(fd, stream, pieceSize);
        p.waitForWord();
    });
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    QList<QByteArray> read;
    while (read.size() < lines.size()) {
        QVERIFY2(waitForLine(socket, 8192), qPrintable(socket.errorString()));
        read << socket.readLine(8192);
    }
    QCOMPARE(read, lines);
    QCOMPARE(socket.bytesAvailable(), 0);
}

void TstTcpSocket::overLongLineIsCutAtTheLimit()
{
    // The FTP client keeps at most 8 KiB of a reply line: the layer never
    // keeps more than it is told, and a line cut at the limit comes without
    // its line end, which is how the client tells that it was too long.
    constexpr qint64 kLimit = 8192;
    const QByteArray tail = "the rest\r\n";
    Peer peer([&](int& fd, Peer& p) {
        sendInPieces(fd, QByteArray(kLimit + 100, 'x') + tail, 4096);
        p.waitForWord();
    });
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesAvailable() < kLimit && clock.elapsed() < 5000) {
        QVERIFY2(socket.waitForReadyRead(2000, kLimit), qPrintable(socket.errorString()));
        QVERIFY(socket.bytesAvailable() <= kLimit);
    }
    QCOMPARE(socket.bytesAvailable(), kLimit);
    QVERIFY(!socket.canReadLine());
    // Full: another wait ends at once and takes nothing more.
    clock.restart();
    QVERIFY(socket.waitForReadyRead(2000, kLimit));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(socket.bytesAvailable(), kLimit);
    const QByteArray cut = socket.readLine(kLimit);
    QCOMPARE(cut, QByteArray(kLimit, 'x'));
    // What is left of the stream is still there, in order.
    QVERIFY(waitForLine(socket, kLimit));
    QCOMPARE(socket.readLine(kLimit), QByteArray(100, 'x') + tail);
    QVERIFY(socket.isConnected());
}

void TstTcpSocket::peerEndsMidLine_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<Error>("error");
    QTest::addColumn<bool>("kept");
    // An orderly close leaves what came before it to be taken; a failure
    // closes the connection, and what it held goes with it.
    QTest::newRow("in order") << false << Error::RemoteClosed << true;
    QTest::newRow("with a reset") << true << Error::Network << false;
}

void TstTcpSocket::peerEndsMidLine()
{
    QFETCH(bool, reset);
    QFETCH(Error, error);
    QFETCH(bool, kept);
    const QByteArray partial = "220 hal";
    Peer peer([&](int& fd, Peer& p) {
        sendAll(fd, partial);
        p.waitForWord();
        if (reset)
            resetAndClose(fd);
    });
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    QVERIFY(socket.waitForReadyRead(2000));
    QCOMPARE(socket.bytesAvailable(), partial.size());
    peer.say();
    peer.join();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!socket.waitForReadyRead(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(socket.error(), error);
    QVERIFY(!socket.errorString().isEmpty());
    QVERIFY(!socket.isConnected());
    // What came before the end is no line.
    QVERIFY(!socket.canReadLine());
    QCOMPARE(socket.readLine(8192), kept ? partial : QByteArray());
    // Nothing more, at once.
    char byte;
    clock.restart();
    QCOMPARE(socket.read(&byte, 1, 5000), 0);
    QVERIFY(!socket.waitForReadyRead(5000));
    QVERIFY(socket.waitForPeerClose(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void TstTcpSocket::writeToPeerThatStopsReadingIsBounded_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::newRow("300 ms") << 300;
    QTest::newRow("no time at all") << 0;
}

void TstTcpSocket::writeToPeerThatStopsReadingIsBounded()
{
    QFETCH(int, limitMs);
    Peer peer(staySilent, 4096);
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    socket.setSendBufferSize(4096);
    // Far more than both systems' buffers hold.
    const QByteArray bytes(16 << 20, 'd');
    QElapsedTimer clock;
    clock.start();
    const qint64 taken = socket.write(bytes.constData(), bytes.size(), limitMs);
    const qint64 took = clock.elapsed();
    QVERIFY2(taken > 0 && taken < bytes.size(), qPrintable(QString::number(taken)));
    QVERIFY2(took >= limitMs && took < limitMs + kLateMs, qPrintable(QString::number(took)));
    QCOMPARE(socket.error(), Error::Timeout);
    QVERIFY(socket.isConnected());
}

void TstTcpSocket::writeToPeerThatResetFails()
{
    Peer peer([](int& fd, Peer& p) {
        p.waitForWord();
        resetAndClose(fd);
    });
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    peer.say();
    peer.join();
    // The reset may arrive after the first bytes were taken: a few writes
    // until the system reports it (and no signal ends the test).
    const QByteArray bytes(4096, 'd');
    QElapsedTimer clock;
    clock.start();
    qint64 taken = bytes.size();
    for (int i = 0; i < 10 && taken == bytes.size(); ++i) {
        taken = socket.write(bytes.constData(), bytes.size(), 2000);
        QTest::qSleep(20);
    }
    QVERIFY(taken < bytes.size());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(socket.error(), Error::Network);
    QVERIFY(!socket.errorString().isEmpty());
    QVERIFY(!socket.isConnected());
}

void TstTcpSocket::halfCloseLetsThePeerSeeTheEnd_data()
{
    QTest::addColumn<bool>("readReply");
    QTest::newRow("the reply read to its end") << true;
    QTest::newRow("the reply dropped until the close") << false;
}

void TstTcpSocket::halfCloseLetsThePeerSeeTheEnd()
{
    // The update protocol ends its requests this way and reads the reply to
    // the service's close; the FTP client's upload ends so and waits for the
    // server's close.
    QFETCH(bool, readReply);
    const QByteArray request = "req version\n";
    const QByteArray reply = QByteArray("ver 1.2.3\n") + QByteArray(100000, 'r');
    QByteArray peerGot;
    bool peerSawEnd = false;
    Peer peer([&](int& fd, Peer&) {
        peerGot = receiveToEnd(fd, &peerSawEnd);
        if (peerSawEnd)
            sendInPieces(fd, reply, 30000);
    });
    TcpSocket socket;
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    QCOMPARE(socket.write(request.constData(), request.size(), 2000), request.size());
    socket.shutdownSending();
    QVERIFY(socket.isConnected());
    if (readReply) {
        QByteArray got;
        char piece[4096];
        for (;;) {
            const qint64 n = socket.read(piece, sizeof piece, 5000);
            if (n == 0)
                break;
            got.append(piece, int(n));
        }
        QCOMPARE(socket.error(), Error::RemoteClosed);
        QCOMPARE(got.size(), reply.size());
        QCOMPARE(got, reply);
    } else {
        QVERIFY(socket.waitForPeerClose(5000));
        QCOMPARE(socket.bytesAvailable(), 0);
    }
    QVERIFY(!socket.isConnected());
    peer.join();
    QVERIFY(peerSawEnd);
    QCOMPARE(peerGot, request);
}

void TstTcpSocket::unsentBytesAreWhatThePeerHasNotTaken()
{
    // An upload's progress: what was handed over and has not reached the
    // peer. A peer that does not read (a small receive buffer) leaves nearly
    // all of it; once it has read everything to the end, nothing is left,
    // the end of the stream not counted as a byte.
    TcpSocket socket;
    QCOMPARE(socket.unsentBytes(), qint64(-1));
    QByteArray peerGot;
    bool peerSawEnd = false;
    Peer peer(
        [&](int& fd, Peer& p) {
            p.waitForWord();
            peerGot = receiveToEnd(fd, &peerSawEnd);
        },
        4096);
    QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
    QCOMPARE(socket.unsentBytes(), qint64(0));
    const QByteArray bytes(1024 * 1024, 'u');
    const qint64 written = socket.write(bytes.constData(), bytes.size(), 500);
    QVERIFY(written > 64 * 1024);
    const qint64 unsent = socket.unsentBytes();
    QVERIFY2(unsent > written - 64 * 1024 && unsent <= written,
             qPrintable(QStringLiteral("%1 of %2").arg(unsent).arg(written)));
    socket.shutdownSending();
    peer.say();
    peer.join();
    QVERIFY(peerSawEnd);
    QCOMPARE(peerGot.size(), written);
    QTRY_COMPARE(socket.unsentBytes(), qint64(0));
}

void TstTcpSocket::interruptedCallsGoOn_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("waitForReadyRead on a silent peer") << "waitForReadyRead";
    QTest::newRow("read from a peer that answers late") << "read";
    QTest::newRow("connect to a peer that does not accept") << "connect";
    QTest::newRow("write to a peer that stopped reading") << "write";
    QTest::newRow("accept with nobody coming") << "accept";
}

void TstTcpSocket::interruptedCallsGoOn()
{
    // A signal interrupts a waiting system call (EINTR); the layer's waits
    // and transfers go on to their limit instead of failing.
    QFETCH(QString, call);
    constexpr int kLimitMs = 400;
    const QByteArray late = "late reply\n";
    Peer peer(
        [&](int& fd, Peer& p) {
            if (call == "read") {
                ::usleep(200000);
                sendAll(fd, late);
            }
            p.waitForWord();
        },
        4096);
    FullBacklog unaccepting;
    QVERIFY(unaccepting.isFull());
    TcpListener listener;
    QVERIFY(listener.listen(kLocal));
    TcpSocket socket;
    if (call != "connect") {
        QVERIFY2(socket.connectTo(kLocal, peer.port(), 2000), qPrintable(socket.errorString()));
        socket.setSendBufferSize(4096);
    }
    const QByteArray bytes(16 << 20, 'd');
    QByteArray got(64, '\0');
    qint64 result = 0;
    QElapsedTimer clock;
    int delivered;
    {
        SignalStorm storm;
        clock.start();
        if (call == "waitForReadyRead")
            result = socket.waitForReadyRead(kLimitMs);
        else if (call == "read")
            result = socket.read(got.data(), got.size(), 2000);
        else if (call == "connect")
            result = socket.connectTo(kLocal, unaccepting.port(), kLimitMs);
        else if (call == "write")
            result = socket.write(bytes.constData(), bytes.size(), kLimitMs);
        else
            result = listener.accept(kLimitMs) != nullptr;
        delivered = SignalStorm::delivered();
    }
    const qint64 took = clock.elapsed();
    if (call == "read") {
        QCOMPARE(got.left(int(result)), late);
        QVERIFY(socket.isConnected());
    } else {
        QVERIFY2(took >= kLimitMs && took < kLimitMs + kLateMs, qPrintable(QString::number(took)));
        if (call == "write")
            QVERIFY2(result > 0 && result < bytes.size(), qPrintable(QString::number(result)));
        else
            QCOMPARE(result, 0);
        if (call != "accept")
            QCOMPARE(socket.error(), Error::Timeout);
        if (call != "connect")
            QVERIFY(socket.isConnected());
    }
    // The calls were interrupted indeed, many times.
    QVERIFY2(delivered > 5, qPrintable(QString::number(delivered)));
}

QTEST_GUILESS_MAIN(TstTcpSocket)
#include "tst_tcpsocket.moc"
