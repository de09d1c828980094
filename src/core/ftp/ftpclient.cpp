#include "core/ftp/ftpclient.h"

#include "core/codepage.h"
#include "core/faillog.h"
#include "core/platform/tcpsocket.h"
#include "core/platform/tls.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <limits>
#include <new>
#include <vector>

namespace {

// Data transfers move the file in blocks of this size: one read of the
// file, one write to it. Smaller blocks cost a system call and a wait each
// for little data; larger ones only hold more memory (bench/ftp measured
// 128 KiB to 1 MiB, and this size kept the upload at or ahead of curl).
constexpr qint64 BlockBytes = 512 * 1024;
// The kernel's send buffer of an upload's data connection: with a full
// block waiting in the socket besides it, the connection never runs dry
// while the next block is read from the file.
constexpr int SendBufferBytes = 2 * 1024 * 1024;
// The longest an upload waits on the system before it looks again at how
// much has left the machine (while the send buffer is full, and while it
// drains after the last write): the progress panels show a new figure once
// a second, so they always have one of this age at most.
constexpr int ProgressStepMs = 250;

// A name with a line break or NUL would end the command early and let the
// rest run as a command of its own; a name the server's code page (EUC-KR,
// where the academy keeps Korean file names) cannot hold would go out with a
// substitute character and could name some other file. Both are refused
// before anything is sent.
void checkArgument(const QString& argument)
{
    for (QChar c : argument) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            throw FtpError(QStringLiteral("Refused to send a name holding a line break or NUL character."));
    }
    if (!euckr::canEncode(argument))
        throw FtpError(QStringLiteral("A name holds a character that the server's code page cannot hold."));
}

QByteArray toWire(const QString& text)
{
    checkArgument(text);
    return toEucKr(text);
}

QString fromWire(const QByteArray& bytes)
{
    return fromEucKr(bytes);
}

QString seconds(qint64 ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000) + QStringLiteral(" s");
    return QString::number(ms / 1000.0, 'g', ms < 100000 ? 3 : 7) + QStringLiteral(" s");
}

// The directory of a 257 reply line: between the first pair of double
// quotes, where a doubled quote stands for one quote.
QString quotedPath(const QString& line)
{
    const int open = line.indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    QString path;
    for (int i = open + 1; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char('"')) {
            path += line.at(i);
        } else if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
            path += QLatin1Char('"');
            ++i;
        } else {
            return path;
        }
    }
    return QString(); // no closing quote: no pair
}

bool isOneOf(int code, std::initializer_list<int> codes)
{
    for (int c : codes) {
        if (c == code)
            return true;
    }
    return false;
}

} // namespace

FtpError::FtpError(const QString& text, int code) : std::runtime_error(text.toStdString()), m_code(code) {}

FtpError FtpError::diskFull(const QString& text)
{
    FtpError error(text);
    error.m_diskFull = true;
    return error;
}

FtpError FtpError::insecure(const QString& text, int code)
{
    FtpError error(text, code);
    error.m_insecure = true;
    return error;
}

QString FtpError::text() const
{
    return QString::fromUtf8(what());
}

namespace {

// workBegin/workEnd around one data transfer, workEnd also when it fails.
class WorkScope {
public:
    WorkScope(FtpClient* client, qint64 expected, qint64 start = 0) : m_client(client)
    {
        emit m_client->workBegin(expected, start);
    }
    ~WorkScope() { emit m_client->workEnd(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    FtpClient* m_client;
};

// The time rules of one data transfer, each kept to the moment it is due
// (no wait lasts past the next of them):
// - the stall rule: no byte for the stall limit, counted from the last byte
//   that moved (or from the transfer's start);
// - the pace rule: each window of the stall limit, counted from the
//   transfer's start, must move its share of MinDataBytesPerSecond;
// - the overall limit of the whole transfer (FtpClient::transferLimitMs).
class Pace {
public:
    Pace(int windowMs, qint64 overallMs)
        : m_windowMs(windowMs), m_overallMs(overallMs), m_window(windowMs), m_stall(windowMs), m_overall(overallMs)
    {
    }

    // The longest a wait may take now.
    int remainingMs() const
    {
        const qint64 left = qMin(qMin(m_window.remainingTime(), m_stall.remainingTime()), m_overall.remainingTime());
        return int(qBound<qint64>(0, left, qint64(std::numeric_limits<int>::max())));
    }

    // Whether the transfer may go on with total bytes moved so far; a window
    // that has ended with its share moved opens the next one.
    bool keep(qint64 total)
    {
        if (total > m_last) {
            m_last = total;
            m_stall.setRemainingTime(m_windowMs);
        }
        if (m_overall.hasExpired()) {
            m_why = QStringLiteral("The transfer did not end within its limit of ") + seconds(m_overallMs) + '.';
            return false;
        }
        if (m_stall.hasExpired()) {
            m_why = QStringLiteral("No data moved for ") + seconds(m_windowMs) + '.';
            return false;
        }
        if (!m_window.hasExpired())
            return true;
        const qint64 share = qMax<qint64>(1, FtpClient::MinDataBytesPerSecond * m_windowMs / 1000);
        if (total - m_windowStart < share) {
            m_why = QStringLiteral("Less than %1 bytes a second moved for %2.")
                        .arg(FtpClient::MinDataBytesPerSecond)
                        .arg(seconds(m_windowMs));
            return false;
        }
        m_windowStart = total;
        m_window.setRemainingTime(m_windowMs);
        return true;
    }

    // Why the transfer was given up after keep() said no.
    QString failure() const { return m_why; }

private:
    int m_windowMs;
    qint64 m_overallMs;
    QDeadlineTimer m_window;
    QDeadlineTimer m_stall;
    QDeadlineTimer m_overall;
    qint64 m_windowStart = 0;
    qint64 m_last = 0;
    QString m_why;
};

// Whether a write that failed on file did so because its disk is full: the
// system's ENOSPC or EDQUOT (Qt's resource error), or a short write into a
// folder with less room left than the write needed.
bool diskIsFull(QIODevice& sink, qint64 wanted)
{
    auto* file = qobject_cast<QFileDevice*>(&sink);
    if (!file)
        return false;
    if (file->error() == QFileDevice::ResourceError)
        return true;
    const QStorageInfo storage(QFileInfo(file->fileName()).absolutePath());
    return storage.isValid() && storage.bytesAvailable() < wanted;
}

} // namespace

FtpClient::Limits FtpClient::defaultLimits()
{
    Limits limits{15000, 30000, 60000, 15000, 3600 * 1000};
    bool ok = false;
    const double scale = qEnvironmentVariable("MW_FTP_TIMEOUT_SCALE").toDouble(&ok);
    if (ok && scale > 0) {
        auto scaled = [scale](int ms) { return qMax(1, int(ms * scale)); };
        limits = {scaled(limits.connectMs), scaled(limits.replyMs), scaled(limits.dataStallMs),
                  scaled(limits.dataConnectMs), scaled(limits.transferCapMs)};
    }
    return limits;
}

qint64 FtpClient::transferLimitMs(qint64 bytes) const
{
    const qint64 atPace = qMax<qint64>(0, bytes) / MinTransferBytesPerSecond * 1000
        + qMax<qint64>(0, bytes) % MinTransferBytesPerSecond * 1000 / MinTransferBytesPerSecond;
    return qMin<qint64>(m_limits.transferCapMs, m_limits.dataStallMs + atPace);
}

FtpClient::FtpClient(QObject* parent) : QObject(parent), m_limits(defaultLimits()) {}

FtpClient::~FtpClient()
{
    close();
}

void FtpClient::setHost(const QString& host)
{
    m_host = host;
}
void FtpClient::setPort(quint16 port)
{
    m_port = port;
}
void FtpClient::setUser(const QString& user)
{
    m_user = user;
}
void FtpClient::setPassword(const QString& password)
{
    m_password = password;
    faillog::addSecret(password);
}
void FtpClient::setPassive(bool passive)
{
    m_passive = passive;
}
void FtpClient::setTls(const TlsSettings& settings)
{
    m_tls = settings;
}

bool FtpClient::isEncrypted() const
{
    return m_control && m_control->isEncrypted();
}

void FtpClient::setLimits(const Limits& limits)
{
    m_limits = limits;
}

bool FtpClient::isConnected() const
{
    return m_control && m_control->isConnected();
}

template <typename F>
auto FtpClient::guarded(F&& operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const FtpError&) {
        throw;
    } catch (const std::bad_alloc&) {
        close();
        throw FtpError(QStringLiteral("Out of memory."));
    } catch (const std::exception& e) {
        close();
        throw FtpError(QStringLiteral("Unexpected failure: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        close();
        throw FtpError(QStringLiteral("Unexpected failure."));
    }
}

void FtpClient::requireConnected() const
{
    if (!m_control)
        throw FtpError(QStringLiteral("Not connected."));
}

void FtpClient::close()
{
    if (!m_control)
        return;
    m_control->close();
    m_control.reset();
    m_tlsSession.reset();
    m_restart = -1;
}

void FtpClient::dropConnection(const QString& why)
{
    close();
    throw FtpError(why);
}

void FtpClient::fail(const Reply& reply)
{
    // 421: the server is closing the control connection.
    if (reply.code == 421)
        close();
    throw FtpError(reply.text(), reply.code);
}

void FtpClient::send(const QByteArray& verb, const QString& argument, const QDeadlineTimer& deadline)
{
    requireConnected();
    QByteArray line = verb;
    if (!argument.isEmpty())
        line += ' ' + toWire(argument);
    line += "\r\n";

    // Nothing may be waiting before a command goes out: a reply that arrived
    // unasked (an extra reply after the last one, or one sent ahead of its
    // command) would otherwise be read as the answer to this command.
    if (m_control->bytesAvailable() == 0 && m_control->isConnected())
        m_control->waitForReadyRead(0, FtpClient::MaxReplyLineBytes);
    if (m_control->bytesAvailable() > 0)
        dropConnection(QStringLiteral("The server sent a reply that no command asked for."));
    if (!m_control->isConnected())
        dropConnection(QStringLiteral("Connection closed by the server."));
    const qint64 sent = m_control->write(line.constData(), line.size(), int(qMax<qint64>(0, deadline.remainingTime())));
    if (sent != line.size()) {
        if (m_control->isConnected())
            dropConnection(QStringLiteral("The server took no command for ") + seconds(m_limits.replyMs) + '.');
        dropConnection(QStringLiteral("Connection lost: ") + m_control->errorString());
    }
}

FtpClient::Reply FtpClient::readReply()
{
    return readReply(QDeadlineTimer(m_limits.replyMs));
}

FtpClient::Reply FtpClient::readReply(const QDeadlineTimer& deadline)
{
    requireConnected();
    qint64 replyBytes = 0;
    auto timedOut = [&] {
        dropConnection(QStringLiteral("No reply from the server within ") + seconds(m_limits.replyMs) + '.');
    };
    auto readLine = [&]() -> QString {
        // The deadline holds for the whole reply, however busily the server
        // keeps sending.
        if (deadline.hasExpired())
            timedOut();
        while (!m_control->canReadLine()) {
            if (m_control->bytesAvailable() >= FtpClient::MaxReplyLineBytes)
                dropConnection(QStringLiteral("A reply line from the server is longer than 8 KiB."));
            if (deadline.hasExpired()
                || !m_control->waitForReadyRead(int(deadline.remainingTime()), FtpClient::MaxReplyLineBytes)) {
                if (m_control->isConnected())
                    timedOut();
                dropConnection(QStringLiteral("Connection closed by the server."));
            }
        }
        QByteArray bytes = m_control->readLine(FtpClient::MaxReplyLineBytes);
        if (!bytes.endsWith('\n'))
            dropConnection(QStringLiteral("A reply line from the server is longer than 8 KiB."));
        replyBytes += bytes.size();
        if (replyBytes > FtpClient::MaxReplyBytes)
            dropConnection(QStringLiteral("A reply from the server is longer than 64 KiB."));
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        return fromWire(bytes);
    };
    // Three digits, the first 1 to 5, then a space, a hyphen or the end.
    auto codeOf = [](const QString& line) {
        if (line.size() < 3 || line.at(0) < QLatin1Char('1') || line.at(0) > QLatin1Char('5') || !line.at(1).isDigit()
            || !line.at(2).isDigit())
            return -1;
        if (line.size() > 3 && line.at(3) != QLatin1Char(' ') && line.at(3) != QLatin1Char('-'))
            return -1;
        return line.left(3).toInt();
    };

    Reply reply;
    const QString first = readLine();
    reply.code = codeOf(first);
    if (reply.code < 0)
        dropConnection(QStringLiteral("Malformed reply from the server."));
    reply.lines << first;
    if (first.size() > 3 && first.at(3) == QLatin1Char('-')) {
        // Multi-line: ends with the line that starts with the same code and a
        // space; lines between may look like anything, other codes included.
        const QString end = first.left(3);
        for (;;) {
            if (reply.lines.size() >= FtpClient::MaxReplyLines)
                dropConnection(
                    QStringLiteral("A reply from the server has more than %1 lines.").arg(FtpClient::MaxReplyLines));
            const QString line = readLine();
            reply.lines << line;
            if (line == end || line.startsWith(end + QLatin1Char(' ')))
                break;
        }
    }
    if (reply.code == 421) {
        close();
        throw FtpError(reply.text(), reply.code);
    }
    return reply;
}

void FtpClient::checkFits(const Reply& reply, Codes positive)
{
    // Refusals may come from any command; a positive reply must be one of
    // those the command can get.
    if (reply.code >= 400 || isOneOf(reply.code, positive))
        return;
    dropConnection(QStringLiteral("The server's reply does not answer the command sent: ") + reply.lines.first());
}

FtpClient::Reply FtpClient::command(const QByteArray& verb, const QString& argument, Codes positive)
{
    const QDeadlineTimer deadline(m_limits.replyMs);
    send(verb, argument, deadline);
    const Reply reply = readReply(deadline);
    checkFits(reply, positive);
    return reply;
}

FtpClient::Reply FtpClient::expect(const QByteArray& verb, const QString& argument, Codes positive)
{
    const Reply reply = command(verb, argument, positive);
    if (reply.code >= 400)
        fail(reply);
    return reply;
}

void FtpClient::connectToServer()
{
    if (isConnected())
        throw FtpError(QStringLiteral("Already connected."));
    // A control connection that has gone down is let go of: only an open one
    // makes connect refuse.
    close();
    checkArgument(m_user);
    checkArgument(m_password);

    guarded([&] {
        m_restart = -1;
        m_control = std::make_unique<platform::TcpSocket>();
        if (!m_control->connectTo(m_host, m_port, m_limits.connectMs)) {
            if (m_control->error() == platform::TcpSocket::Error::Timeout)
                dropConnection(QStringLiteral("No connection to %1:%2 within %3.")
                                   .arg(m_host)
                                   .arg(m_port)
                                   .arg(seconds(m_limits.connectMs)));
            dropConnection(
                QStringLiteral("Cannot connect to %1:%2: %3").arg(m_host).arg(m_port).arg(m_control->errorString()));
        }
        try {
            // "120: ready in a while" as often as the server likes, but all
            // within one reply limit from the connect.
            const QDeadlineTimer greeting(m_limits.replyMs);
            Reply reply = readReply(greeting);
            while (reply.code == 120)
                reply = readReply(greeting);
            checkFits(reply, {220});
            if (reply.code != 220)
                fail(reply);
            if (m_tls.mode != TlsMode::Off)
                secureControl();
            reply = command("USER", m_user, {230, 331, 332});
            if (reply.code == 331)
                reply = command("PASS", m_password, {202, 230, 332});
            if (reply.code != 230 && reply.code != 202)
                fail(reply);
        } catch (...) {
            close();
            throw;
        }
    });
}

void FtpClient::secureControl()
{
    const Reply auth = command("AUTH", QStringLiteral("TLS"), {234});
    if (auth.code != 234) {
        // A server that refuses it offers no TLS (not knowing the command,
        // 500/502/504, or refusing it as vsftpd without TLS does, 530): it
        // is spoken to in plain only when TLS is not required.
        if (m_tls.mode == TlsMode::On && auth.code >= 400)
            return;
        close();
        throw FtpError::insecure(QStringLiteral("The server %1 refused TLS (AUTH TLS): %2").arg(m_host, auth.text()),
                                 auth.code);
    }
    QString unprepared;
    std::unique_ptr<platform::TlsSession> session = platform::TlsSession::prepare(m_host, m_tls.caFile, &unprepared);
    if (!session) {
        close();
        throw FtpError::insecure(unprepared);
    }
    if (!m_control->startTls(*session, m_limits.replyMs)) {
        const bool timedOut = m_control->error() == platform::TcpSocket::Error::Timeout;
        const QString why = m_control->errorString();
        close();
        if (timedOut)
            throw FtpError(
                QStringLiteral("No TLS handshake with %1 within %2.").arg(m_host, seconds(m_limits.replyMs)));
        throw FtpError::insecure(QStringLiteral("TLS with %1 failed: %2").arg(m_host, why));
    }
    m_tlsSession = std::move(session);
    // No protection buffer (a stream needs none), and every data connection
    // private.
    for (const auto& [verb, argument] : {std::pair("PBSZ", "0"), std::pair("PROT", "P")}) {
        const Reply reply = command(verb, QLatin1String(argument), {200});
        if (reply.code != 200) {
            close();
            throw FtpError::insecure(
                QStringLiteral("The server %1 refused %2 %3: %4").arg(m_host, verb, argument, reply.text()),
                reply.code);
        }
    }
}

void FtpClient::secureData(platform::TcpSocket& data)
{
    if (!m_tlsSession || data.startTls(*m_tlsSession, m_limits.dataConnectMs))
        return;
    const platform::TcpSocket::Error error = data.error();
    const QString why = QStringLiteral("TLS of the data connection failed: ") + data.errorString();
    data.close();
    if (error == platform::TcpSocket::Error::Timeout)
        dropConnection(QStringLiteral("No TLS handshake on the data connection within ")
                       + seconds(m_limits.dataConnectMs) + '.');
    if (error == platform::TcpSocket::Error::Certificate) {
        close();
        throw FtpError::insecure(why);
    }
    // The server's word on the transfer it could not make (a server that
    // demands its session resumed says so).
    const Reply reply = readReply();
    if (reply.code >= 400)
        throw FtpError(why + QStringLiteral(" (") + reply.text() + ')', reply.code);
    dropConnection(why);
}

QString FtpClient::currentDirectory()
{
    return guarded([&] {
        const Reply reply = expect("PWD", QString(), {257});
        return quotedPath(reply.lines.first());
    });
}

void FtpClient::changeDirectory(const QString& path)
{
    guarded([&] { expect("CWD", path, {250}); });
}

void FtpClient::noop()
{
    guarded([&] { expect("NOOP", QString(), {200}); });
}

void FtpClient::setBinary()
{
    guarded([&] { expect("TYPE", QStringLiteral("I"), {200}); });
}

std::unique_ptr<platform::TcpSocket> FtpClient::openData(const QByteArray& verb, const QString& argument)
{
    // A transfer command's first reply is its preliminary one (125, 150);
    // anything positive but that is out of step.
    const Codes preliminary{125, 150};
    std::unique_ptr<platform::TcpSocket> data;
    if (m_passive) {
        const Reply reply = expect("PASV", QString(), {227});
        static const QRegularExpression numbers(
            QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
        const QRegularExpressionMatch m = numbers.match(reply.text());
        const int high = m.hasMatch() ? m.captured(5).toInt() : 256;
        const int low = m.hasMatch() ? m.captured(6).toInt() : 256;
        if (high > 255 || low > 255 || high * 256 + low == 0)
            throw FtpError(reply.text(), reply.code);
        // The address in the reply is ignored: a server behind a router names
        // an address the client cannot reach, and honouring it would let a
        // server send our data connection anywhere. The data connection goes
        // to the host of the control connection.
        data = std::make_unique<platform::TcpSocket>();
        if (!data->connectTo(m_control->peerAddress(), quint16(high * 256 + low), m_limits.dataConnectMs)) {
            if (data->error() == platform::TcpSocket::Error::Timeout)
                dropConnection(QStringLiteral("No data connection within ") + seconds(m_limits.dataConnectMs) + '.');
            throw FtpError(QStringLiteral("Cannot open the data connection: ") + data->errorString());
        }
        expect(verb, argument, preliminary);
        secureData(*data);
    } else {
        platform::TcpListener listener;
        if (!listener.listen(m_control->localAddress()))
            throw FtpError(QStringLiteral("Cannot listen for the data connection: ") + listener.errorString());
        const quint32 address = listener.address();
        const quint16 port = listener.port();
        const QString hostPort = QStringLiteral("%1,%2,%3,%4,%5,%6")
                                     .arg(address >> 24)
                                     .arg((address >> 16) & 0xff)
                                     .arg((address >> 8) & 0xff)
                                     .arg(address & 0xff)
                                     .arg(port >> 8)
                                     .arg(port & 0xff);
        expect("PORT", hostPort, {200});
        expect(verb, argument, preliminary);
        data = listener.accept(m_limits.dataConnectMs);
        if (!data)
            dropConnection(QStringLiteral("The server opened no data connection within ")
                           + seconds(m_limits.dataConnectMs) + '.');
        // Only the server may connect to our data port.
        if (data->peerAddress() != m_control->peerAddress())
            dropConnection(QStringLiteral("Data connection from an unexpected address."));
        secureData(*data);
    }
    return data;
}

bool FtpClient::download(platform::TcpSocket& data, QIODevice& sink, qint64 limit, qint64 start)
{
    // Read straight into one block and written out before the next read, so
    // a fast server cannot fill the client's memory faster than the disk
    // takes it.
    std::vector<char> buffer(static_cast<size_t>(BlockBytes));
    qint64 total = 0;
    Pace pace(m_limits.dataStallMs, transferLimitMs(limit));
    for (;;) {
        if (!pace.keep(total))
            dropConnection(pace.failure());
        const qint64 n = data.read(buffer.data(), qint64(buffer.size()), pace.remainingMs());
        if (n == 0) {
            if (data.error() == platform::TcpSocket::Error::Timeout)
                continue; // the window has ended: the pace rule decides
            break;        // closed by the server: the final reply tells how it went
        }
        if (total + n > limit) {
            // The server's word on the broken transfer keeps the session in
            // step; whatever it says, the data is not what was asked for.
            data.close();
            readReply();
            return false;
        }
        if (sink.write(buffer.data(), n) != n) {
            const bool full = diskIsFull(sink, n);
            const QString why = full ? QStringLiteral("The local disk is full: ") + sink.errorString()
                                     : QStringLiteral("Cannot write the local file: ") + sink.errorString();
            data.close();
            readReply(); // the server's word on the broken transfer
            throw full ? FtpError::diskFull(why) : FtpError(why);
        }
        total += n;
        emit work(start + total);
    }
    return true;
}

// Sends source over the data connection and closes it, which ends the file.
void FtpClient::upload(platform::TcpSocket& data, QIODevice& source, qint64 length)
{
    // A send buffer of several blocks keeps the connection busy while the
    // next block is read from the file.
    data.setSendBufferSize(SendBufferBytes);
    std::vector<char> buffer(static_cast<size_t>(BlockBytes));
    qint64 written = 0; // handed to the system
    qint64 moved = 0;   // gone from the machine, as last reported
    Pace pace(m_limits.dataStallMs, transferLimitMs(length));
    // The progress and the time rules count what has left the machine: the
    // bytes handed over less those the server has not acknowledged. With a
    // large send buffer the bytes handed over run far ahead of the server;
    // where the system does not tell, they are all there is to count. A
    // figure once reported is never taken back.
    // Where the system tells nothing, waiting in steps would show nothing
    // new: each wait then lasts until the next time rule is due, as few
    // and as long as they can be (Wine's server, for one, has been seen to
    // fail on sockets waited for in many short steps).
    const int stepMs = data.unsentBytes() < 0 ? std::numeric_limits<int>::max() : ProgressStepMs;
    auto report = [&] {
        const qint64 unsent = data.unsentBytes();
        const qint64 gone = unsent < 0 ? written : qBound<qint64>(0, written - unsent, written);
        if (gone > moved) {
            moved = gone;
            emit work(moved);
        }
    };
    // The server broke the transfer off; its reply says why, and even a 2xx
    // does not make a cut file whole.
    auto lost = [&] {
        const QString why = data.errorString();
        data.close();
        const Reply reply = readReply();
        if (reply.code >= 400)
            fail(reply);
        throw FtpError(QStringLiteral("Data connection lost: ") + why);
    };
    for (;;) {
        const qint64 n = source.read(buffer.data(), qMin<qint64>(qint64(buffer.size()), length - written));
        if (n < 0) {
            const QString why = QStringLiteral("Cannot read the local file: ") + source.errorString();
            data.close();
            readReply();
            throw FtpError(why);
        }
        if (n == 0)
            break;
        // Each write waits one progress step at most, so the figures move
        // while the system's buffer is full.
        for (qint64 offset = 0; offset < n;) {
            if (!pace.keep(moved))
                dropConnection(pace.failure());
            const qint64 sent = data.write(buffer.data() + offset, n - offset, qMin(stepMs, pace.remainingMs()));
            if (sent == 0 && data.error() != platform::TcpSocket::Error::Timeout)
                lost();
            offset += sent;
            written += sent;
            report();
        }
    }
    // The end of the file is the end of our side; the server closes when it
    // has taken everything. What the system still holds of the file goes out
    // meanwhile, counted step by step as it leaves, under the same rules.
    data.shutdownSending();
    for (;;) {
        if (!pace.keep(moved))
            dropConnection(pace.failure());
        if (data.waitForPeerClose(qMin(stepMs, pace.remainingMs())))
            break;
        report();
    }
    report();
}

void FtpClient::finishTransfer()
{
    const Reply reply = readReply();
    checkFits(reply, {226, 250});
    if (reply.code >= 400)
        fail(reply);
}

QStringList FtpClient::list(const QString& path)
{
    checkArgument(path);
    requireConnected();
    return guarded([&] {
        std::unique_ptr<platform::TcpSocket> data = openData("LIST", path);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            WorkScope scope(this, 0);
            const bool whole = download(*data, buffer, MaxListingBytes);
            data.reset();
            if (!whole)
                throw FtpError(QStringLiteral("The listing is longer than 16 MiB."));
            finishTransfer();
        }
        if (buffer.data().count('\n') >= MaxListingLines)
            throw FtpError(QStringLiteral("The listing has more than %1 lines.").arg(MaxListingLines));
        QStringList lines;
        for (QByteArray line : buffer.data().split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                lines << fromWire(line);
        }
        return lines;
    });
}

void FtpClient::store(const QString& localPath, const QString& remotePath)
{
    checkArgument(remotePath);
    requireConnected();
    guarded([&] {
        // Only a regular file has a length to send and to compare with the
        // server's afterwards: a device never ends, a pipe blocks the open.
        const QFileInfo info(localPath);
        if (info.exists() && !info.isFile())
            throw FtpError(QStringLiteral("Cannot open the local file: it is not a regular file."));
        // Opened before anything is sent, so a missing file leaves no empty file
        // on the server. QFile does not lock the file against others.
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly))
            throw FtpError(QStringLiteral("Cannot open the local file: ") + file.errorString());
        // The file as long as it is now: one that keeps growing while it is
        // sent would keep the transfer from ending (the size check after the
        // upload tells that the server's copy is not the file any more).
        const qint64 length = file.size();
        std::unique_ptr<platform::TcpSocket> data = openData("STOR", remotePath);
        WorkScope scope(this, length);
        upload(*data, file, length);
        data.reset();
        finishTransfer();
    });
}

bool FtpClient::canRestart()
{
    requireConnected();
    return guarded([&] {
        if (m_restart < 0) {
            const bool yes = command("REST", QStringLiteral("1"), {350}).code == 350;
            const Reply reset = command("REST", QStringLiteral("0"), {350});
            // A marker left at 1 would cut the first byte off the next download.
            if (yes && reset.code != 350)
                fail(reset);
            m_restart = yes ? 1 : 0;
        }
        return m_restart == 1;
    });
}

void FtpClient::retrieve(const QString& remotePath, const QString& localPath, bool resume, qint64 sizeKb)
{
    checkArgument(remotePath);
    requireConnected();
    guarded([&] {
        // Something other than a file under that name (a pipe, a device, a
        // folder) is no place for a download: a pipe would block the open.
        const QFileInfo existing(localPath);
        if (existing.exists() && !existing.isFile())
            throw FtpError(QStringLiteral("Cannot open the local file: it is not a regular file."));
        QFile file(localPath);
        bool created = false;
        // Unbuffered: a full disk shows at the write that meets it.
        if (!resume) {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw FtpError(QStringLiteral("Cannot open the local file: ") + file.errorString());
        } else if (canRestart()) {
            created = !file.exists();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                throw FtpError(QStringLiteral("Cannot open the local file: ") + file.errorString());
        } else {
            if (file.exists())
                throw FtpError(QStringLiteral("Destination file already exists."));
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                throw FtpError(QStringLiteral("Cannot open the local file: ") + file.errorString());
            created = true;
        }
        const qint64 before = file.size();
        // Bytes written by this transfer that cannot be trusted go again, so
        // the next download continues from what was there before.
        auto cutBack = [&](const QString& why) {
            file.resize(before);
            throw FtpError(why);
        };

        try {
            // The length the file may have: exactly the server's SIZE, or
            // within the kilobyte the database names.
            const qint64 expected = querySize(remotePath);
            if (expected < 0 && sizeKb < 0)
                throw FtpError(
                    QStringLiteral("The server does not tell the file's size, and no size is known for it."));
            const qint64 least = expected >= 0 ? expected : sizeKb * 1024;
            const qint64 most = expected >= 0 ? expected : sizeKb * 1024 + 1023;
            if (before > 0)
                expect("REST", QString::number(before), {350});
            std::unique_ptr<platform::TcpSocket> data = openData("RETR", remotePath);
            {
                WorkScope scope(this, 0, before);
                const bool fits = download(*data, file, qMax<qint64>(0, most - before), before);
                data.reset();
                if (!fits)
                    cutBack(expected >= 0
                                ? QStringLiteral("The server sent more than the file holds (%1 bytes).").arg(expected)
                                : QStringLiteral("The server sent more than the file holds (%1 KB).").arg(sizeKb));
                finishTransfer();
            }
            if (!file.flush()) {
                const QString why = QStringLiteral("Cannot write the local file: ") + file.errorString();
                if (diskIsFull(file, 1))
                    throw FtpError::diskFull(why);
                throw FtpError(why);
            }
            const qint64 remote = querySize(remotePath);
            const qint64 local = file.size();
            if (remote >= 0 && local > remote)
                cutBack(QStringLiteral("The download is longer (%1 bytes) than the file on the server (%2 bytes).")
                            .arg(local)
                            .arg(remote));
            if (remote >= 0 && local < remote)
                throw FtpError(QStringLiteral("The download is incomplete: %1 of %2 bytes.").arg(local).arg(remote));
            if (remote < 0 && expected >= 0 && local != expected)
                throw FtpError(QStringLiteral("The download is incomplete: %1 of %2 bytes.").arg(local).arg(expected));
            if (remote < 0 && local < least)
                throw FtpError(
                    QStringLiteral("The download is incomplete: %1 bytes of a file of %2 KB.").arg(local).arg(sizeKb));
        } catch (...) {
            // A file this download created and never wrote to would only stand in
            // the way of the next attempt ("already exists" without restarts).
            if (created && file.size() == 0)
                file.remove();
            throw;
        }
    });
}

qint64 FtpClient::querySize(const QString& remotePath)
{
    const Reply reply = command("SIZE", remotePath, {213});
    if (reply.code != 213)
        return -1;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString text = reply.lines.first().mid(4).trimmed();
    if (!digits.match(text).hasMatch())
        return -1;
    return text.toLongLong();
}

qint64 FtpClient::size(const QString& remotePath)
{
    checkArgument(remotePath);
    return guarded([&] { return querySize(remotePath); });
}

void FtpClient::deleteFile(const QString& remotePath)
{
    checkArgument(remotePath);
    guarded([&] { expect("DELE", remotePath, {250}); });
}

void FtpClient::abort()
{
    guarded([&] {
        const QDeadlineTimer deadline(m_limits.replyMs);
        send("ABOR", QString(), deadline);
        Reply reply = readReply(deadline);
        if (reply.code == 426) // the broken transfer's reply comes first
            reply = readReply(deadline);
        checkFits(reply, {225, 226});
        if (reply.code >= 400)
            fail(reply);
    });
}

void FtpClient::quit()
{
    if (!m_control)
        return;
    guarded([&] {
        Reply reply;
        try {
            reply = command("QUIT", QString(), {221});
        } catch (...) {
            close();
            throw;
        }
        close();
        if (reply.code != 221)
            throw FtpError(reply.text(), reply.code);
    });
}
