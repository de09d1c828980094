#include "core/update/updateprotocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

#include <limits>

namespace updateprotocol {

namespace {

QByteArray limited(const QByteArray& request)
{
    return request.size() <= kRequestMax ? request : QByteArray();
}

// A reply is a text that ends at its first zero byte.
QByteArray asText(QByteArray bytes)
{
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

// 1 MiB of the stream held on our side at most: enough for full loopback speed.
constexpr qint64 kSocketBufferSize = 128 * kBodyPieceMax;

// While a cancel flag can end a wait, waits are cut into short slices.
constexpr int kCancelSliceMs = 100;

} // namespace

qint64 downloadDeadlineMs(qint64 announcedSize)
{
    const qint64 ms = kDownloadBaseMs + qMax<qint64>(0, announcedSize) / kDownloadFloorBytesPerSecond * 1000
        + qMax<qint64>(0, announcedSize) % kDownloadFloorBytesPerSecond * 1000 / kDownloadFloorBytesPerSecond;
    bool ok = false;
    const double scale = qEnvironmentVariable("MW_UPDATE_DEADLINE_SCALE").toDouble(&ok);
    if (ok && scale > 0)
        return qMax<qint64>(1, qint64(double(ms) * scale));
    return ms;
}

QByteArray serverPathPrefix(const QByteArray& folder)
{
    return QByteArrayLiteral("/home/tollerbay/public_html/newprogram/") + folder;
}

QByteArray versionQuery(const QByteArray& marker, const QByteArray& kind, const QByteArray& folder,
                        const QByteArray& name)
{
    return limited(marker + '|' + kind + '-' + QByteArray::number(kVersionClientNumber) + '|' + serverPathPrefix(folder)
                   + '/' + name + ".ver" + '|' + "extra" + '|' + "extra" + '|');
}

QByteArray downloadGreeting(const QByteArray& marker)
{
    return limited(marker + '|' + "download-" + QByteArray::number(kDownloadClientNumber) + '|');
}

QByteArray fileRequest(const QByteArray& folder, const QByteArray& fileName, qint64 offset)
{
    return limited(serverPathPrefix(folder) + '/' + '|' + fileName + '|' + QByteArray::number(offset) + '|');
}

QByteArray sendRequest()
{
    return QByteArrayLiteral("send");
}

bool greetingAccepted(const QByteArray& reply)
{
    return asText(reply).contains("yes");
}

SizeReply parseSizeReply(const QByteArray& reply, qint64* size)
{
    const QByteArray text = asText(reply);
    if (text.contains("no"))
        return SizeReply::NoFile;
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const auto m = number.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) == 0))
        return SizeReply::NotNumber;
    const bool negative = m.captured(1) == QLatin1String("-");
    QString digits = m.captured(2);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    qint64 value = 0;
    if (digits.size() > 18)
        value = std::numeric_limits<qint64>::max(); // far beyond any size limit
    else if (!digits.isEmpty())
        value = digits.toLongLong();
    *size = negative ? -value : value;
    return SizeReply::Size;
}

Resolve resolveService(const QString& installFolder, QString* address)
{
    QFile file(QDir(installFolder).filePath(QStringLiteral("update_domain")));
    if (!file.open(QIODevice::ReadOnly))
        return Resolve::NoFile;
    QByteArray name = file.readLine(256); // the first line, at most 255 bytes
    // The file holds the name without a line break; a hand-edited one may end in one.
    while (name.endsWith('\n') || name.endsWith('\r'))
        name.chop(1);
    if (name.isEmpty())
        return Resolve::NotResolved;
    const QHostInfo info = QHostInfo::fromName(QString::fromLatin1(name));
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            *address = QHostAddress(a.toIPv4Address()).toString();
            return Resolve::Ok;
        }
    }
    return Resolve::NotResolved;
}

Connection::Connection(const std::atomic_bool* cancel) : m_cancel(cancel)
{
    // What the service sent beyond the pieces being read waits in the
    // system's socket buffer, so the client's memory does not grow with it.
    m_socket.setReadBufferSize(kSocketBufferSize);
}

Connection::~Connection()
{
    close();
}

bool Connection::open(const QString& address, quint16 port)
{
    QHostAddress host;
    if (port == 0 || !host.setAddress(address) || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    m_socket.connectToHost(host, port);
    QElapsedTimer clock;
    clock.start();
    while (m_socket.state() != QAbstractSocket::ConnectedState) {
        const qint64 left = kConnectTimeoutMs - clock.elapsed();
        if (cancelled() || left <= 0 || m_socket.state() == QAbstractSocket::UnconnectedState)
            break;
        m_socket.waitForConnected(int(m_cancel ? qMin<qint64>(left, kCancelSliceMs) : left));
    }
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        return true;
    m_socket.abort();
    return false;
}

bool Connection::send(const QByteArray& request)
{
    if (request.isEmpty() || m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket.write(request) != request.size())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (m_socket.bytesToWrite() > 0) {
        const qint64 left = kReplyTimeoutMs - clock.elapsed();
        if (cancelled() || left <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_socket.waitForBytesWritten(int(m_cancel ? qMin<qint64>(left, kCancelSliceMs) : left));
    }
    return true;
}

bool Connection::waitForData(qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_socket.bytesAvailable() > 0)
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (cancelled() || left <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_socket.waitForReadyRead(int(m_cancel ? qMin<qint64>(left, kCancelSliceMs) : left));
    }
}

QByteArray Connection::receiveReply(int maxBytes)
{
    if (!waitForData(kReplyTimeoutMs))
        return QByteArray();
    return asText(m_socket.read(maxBytes));
}

std::optional<QByteArray> Connection::receiveWholeReply(int maxBytes)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (reply.size() < maxBytes) {
        if (m_socket.bytesAvailable() > 0) {
            reply += m_socket.read(maxBytes - reply.size());
            continue;
        }
        // The service's close is the reply's end; a reset or a silence is not.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            if (m_socket.error() != QAbstractSocket::RemoteHostClosedError)
                return std::nullopt;
            break;
        }
        const qint64 left = kReplyTimeoutMs - clock.elapsed();
        if (cancelled() || left <= 0)
            return std::nullopt;
        if (!m_socket.waitForReadyRead(int(m_cancel ? qMin<qint64>(left, kCancelSliceMs) : left))
            && m_socket.error() != QAbstractSocket::SocketTimeoutError
            && m_socket.error() != QAbstractSocket::RemoteHostClosedError)
            return std::nullopt;
    }
    return asText(reply);
}

Connection::BodyEnd Connection::receiveBody(const std::function<bool(const char*, qint64)>& sink,
                                            QDeadlineTimer deadline)
{
    char piece[kBodyPieceMax];
    for (;;) {
        const qint64 silence = deadline.isForever() ? kBodyTimeoutMs
                                                    : qMin<qint64>(kBodyTimeoutMs, deadline.remainingTime());
        if (!deadline.isForever() && silence <= 0)
            return BodyEnd::Deadline;
        if (!waitForData(silence)) {
            if (cancelled())
                return BodyEnd::Cancelled;
            return deadline.hasExpired() ? BodyEnd::Deadline : BodyEnd::Closed;
        }
        const qint64 n = m_socket.read(piece, kBodyPieceMax);
        if (n <= 0)
            return BodyEnd::Closed;
        if (!sink(piece, n))
            return BodyEnd::Stopped;
        if (cancelled())
            return BodyEnd::Cancelled;
    }
}

void Connection::close()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

std::optional<QByteArray> queryVersion(const QString& address, quint16 port, const QByteArray& marker,
                                       const QByteArray& kind, const QByteArray& folder, const QByteArray& name)
{
    const QByteArray request = versionQuery(marker, kind, folder, name);
    Connection connection;
    if (request.isEmpty() || !connection.open(address, port))
        return std::nullopt;
    std::optional<QByteArray> version;
    if (connection.send(request))
        version = connection.receiveWholeReply(kVersionReplyMax);
    connection.close();
    return version;
}

} // namespace updateprotocol
