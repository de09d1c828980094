#include "core/update/updateprotocol.h"

#include "core/deploymentsettings.h"
#include "core/platform/tcpsocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <deque>
#include <limits>
#include <vector>

namespace updateprotocol {

namespace {

// Too long a request is dropped rather than cut, since a cut one could still read as a different,
// valid request.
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

// While a cancel flag can end a wait, waits are cut into short slices.
constexpr int kCancelSliceMs = 100;

} // namespace

qint64 downloadLimitMs(qint64 ms)
{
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

// Accepts "yes" anywhere before the first zero byte, in lower case only.
bool greetingAccepted(const QByteArray& reply)
{
    return asText(reply).contains("yes");
}

// A "no" anywhere in the text wins over a number. size is written only when the result is Size.
SizeReply parseSizeReply(const QByteArray& reply, qint64* size)
{
    const QByteArray text = asText(reply);
    if (text.contains("no"))
        return SizeReply::NoFile;
    // Sign, whole digits and a fraction, each optional, but a lone sign or point is refused below.
    // The fraction is dropped: "-0012.9" gives -12 and ".5" gives 0.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const auto m = number.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) == 0))
        return SizeReply::NotNumber;
    const bool negative = m.captured(1) == QLatin1String("-");
    QString digits = m.captured(2);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    qint64 value = 0;
    // Any 18 digits fit a qint64, whose largest value has 19. Longer numbers are set to that
    // maximum, because toLongLong() returns 0 on overflow and a huge size would pass as an empty
    // one.
    if (digits.size() > 18)
        value = std::numeric_limits<qint64>::max(); // far beyond any size limit
    else if (!digits.isEmpty())
        value = digits.toLongLong();
    *size = negative ? -value : value;
    return SizeReply::Size;
}

Resolve resolveService(const QString& installFolder, QString* address)
{
    QFile file(DeploymentSettings::settingsFilePath(installFolder, DeploymentSettings::updateDomainFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return Resolve::NoFile;
    QByteArray name = file.readLine(256); // the first line, at most 255 bytes
    // The file holds the name without a line break; a hand-edited one may end in one.
    while (name.endsWith('\n') || name.endsWith('\r'))
        name.chop(1);
    if (name.isEmpty())
        return Resolve::NotResolved;
    const auto resolved = platform::resolveIPv4(QString::fromLatin1(name));
    if (!resolved)
        return Resolve::NotResolved;
    *address = platform::dottedIPv4(*resolved);
    return Resolve::Ok;
}

Connection::Connection(const std::atomic_bool* cancel)
    : m_socket(std::make_unique<platform::TcpSocket>()), m_cancel(cancel)
{
}

Connection::~Connection()
{
    close();
}

// With 350 ms left this gives 100 when there is a cancel flag and 350 when there is none. It never
// goes below 0, so a spent budget does not become a negative wait.
int Connection::sliceMs(qint64 left) const
{
    return int(qMax<qint64>(0, m_cancel ? qMin<qint64>(left, kCancelSliceMs) : left));
}

bool Connection::open(const QString& address, quint16 port)
{
    const auto host = platform::parseIPv4(address);
    if (port == 0 || !host || !m_socket->beginConnect(*host, port))
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = kConnectTimeoutMs - clock.elapsed();
        if (cancelled() || left <= 0)
            break;
        if (m_socket->waitForConnected(sliceMs(left)))
            return true;
        // A timeout here may be only the end of one slice, so the loop goes on until the whole
        // connect time is spent; any other error is final.
        if (m_socket->error() != platform::TcpSocket::Error::Timeout)
            break;
    }
    m_socket->close();
    return false;
}

bool Connection::send(const QByteArray& request)
{
    if (request.isEmpty() || !m_socket->isConnected())
        return false;
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    while (sent < request.size()) {
        const qint64 left = kReplyTimeoutMs - clock.elapsed();
        if (cancelled() || left <= 0 || !m_socket->isConnected())
            return false;
        // A write may take only part: after 40 of 60 bytes the next one starts at 40 with 20 to
        // go. The time limit covers the whole request, not each write.
        sent += m_socket->write(request.constData() + sent, request.size() - sent, sliceMs(left));
    }
    return true;
}

bool Connection::waitForData(qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Buffered bytes are looked at before the connection's state, so data that came just ahead
        // of the service's close is still delivered.
        if (m_socket->bytesAvailable() > 0)
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (cancelled() || left <= 0 || !m_socket->isConnected())
            return false;
        m_socket->waitForReadyRead(sliceMs(left), kBodyPieceMax);
    }
}

QByteArray Connection::take(int maxBytes)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const qint64 n = m_socket->bytesAvailable() > 0 ? m_socket->read(bytes.data(), maxBytes, 0) : 0;
    bytes.truncate(int(n));
    return bytes;
}

// Returns what the first arrival brought, without waiting for more. Empty stands for a timeout, a
// cancel or a close alike.
QByteArray Connection::receiveReply(int maxBytes)
{
    if (!waitForData(kReplyTimeoutMs))
        return QByteArray();
    return asText(take(maxBytes));
}

std::optional<QByteArray> Connection::receiveWholeReply(int maxBytes)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceBytes;
    while (reply.size() < maxBytes) {
        if (m_socket->bytesAvailable() > 0) {
            reply += take(maxBytes - int(reply.size()));
            sinceBytes.start();
            continue;
        }
        // The service's close is the reply's end; a reset or a silence
        // before the first byte is not.
        if (!m_socket->isConnected()) {
            if (m_socket->error() != platform::TcpSocket::Error::RemoteClosed)
                return std::nullopt;
            break;
        }
        if (cancelled())
            return std::nullopt;
        qint64 left = kReplyTimeoutMs - clock.elapsed();
        if (sinceBytes.isValid()) {
            left = kReplyQuietMs - sinceBytes.elapsed();
            if (left <= 0)
                break; // begun and then quiet: all the service will say
        } else if (left <= 0) {
            return std::nullopt;
        }
        m_socket->waitForReadyRead(sliceMs(left), maxBytes);
    }
    return asText(reply);
}

Connection::BodyEnd Connection::receiveBody(const std::function<bool(const char*, qint64)>& sink,
                                            QDeadlineTimer deadline, const Pace& pace)
{
    // The pace: each moment m with the bytes received by then asks that by
    // m + window the bytes have grown by minBytes, or reached total. Moments
    // whose ask is met stay met and go.
    struct Moment {
        qint64 atMs;
        qint64 received;
    };
    std::deque<Moment> moments;
    QElapsedTimer clock;
    clock.start();
    qint64 received = 0;
    const auto asked = [&pace](const Moment& m) { return qMin(m.received + pace.minBytes, pace.total); };
    if (pace.windowMs > 0)
        moments.push_back({0, 0});
    // Large pieces taken straight from the system, with a wait only when
    // none is there: at loopback speed a wait before each small read halves
    // the pace of the download.
    std::vector<char> piece(static_cast<size_t>(kBodyReadMax));
    QElapsedTimer sinceBytes;
    sinceBytes.start();
    for (;;) {
        while (!moments.empty() && asked(moments.front()) <= received)
            moments.pop_front();
        qint64 wait = kBodyTimeoutMs - sinceBytes.elapsed();
        if (!moments.empty()) {
            const qint64 paceLeft = moments.front().atMs + pace.windowMs - clock.elapsed();
            if (paceLeft <= 0)
                return BodyEnd::TooSlow;
            wait = qMin(wait, paceLeft);
        }
        if (!deadline.isForever()) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return BodyEnd::Deadline;
            wait = qMin(wait, left);
        }
        if (wait <= 0)
            return BodyEnd::Closed; // silent for too long
        const qint64 n = m_socket->read(piece.data(), kBodyReadMax, sliceMs(wait));
        if (n <= 0) {
            // Out of time for this wait with the connection still open: the
            // limits above say what comes next.
            if (!m_socket->isConnected())
                return BodyEnd::Closed;
            if (cancelled())
                return BodyEnd::Cancelled;
            continue;
        }
        sinceBytes.restart();
        received += n;
        if (pace.windowMs > 0)
            moments.push_back({clock.elapsed(), received});
        if (!sink(piece.data(), n))
            return BodyEnd::Stopped;
        if (cancelled())
            return BodyEnd::Cancelled;
    }
}

void Connection::close()
{
    m_socket->close();
}

std::optional<QByteArray> queryVersion(const QString& address, quint16 port, const QByteArray& marker,
                                       const QByteArray& kind, const QByteArray& folder, const QByteArray& name)
{
    const QByteArray request = versionQuery(marker, kind, folder, name);
    Connection connection;
    if (request.isEmpty() || !connection.open(address, port))
        return std::nullopt;
    std::optional<QByteArray> version;
    // The connection stays open both ways until the reply is read: a
    // service may take the end of the client's stream for the client leaving
    // and never answer. The client closes after the reply.
    if (connection.send(request))
        version = connection.receiveWholeReply(kVersionReplyMax);
    connection.close();
    return version;
}

} // namespace updateprotocol
