#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Client side of the academy's update service: plain-text requests, each
// written in one piece with no terminator, and raw replies, each taken from a
// single receive of a bounded size. The service lies outside this system, so
// these bytes must stay exactly as they are.
namespace platform {
class TcpSocket;
}

namespace updateprotocol {

// The service sets no time limits of its own, and a silent service must not
// hang the program's start or the updater: connecting may take 5 s, each short
// reply 5 s, and the body may pause 15 s between pieces. Running out of time
// counts as the service closing the connection.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 5000;
constexpr int kBodyTimeoutMs = 15000;
// Once a reply has begun, this long without a further byte ends it. Longer
// than the gap between two pieces of one reply sent at once, short enough
// that a service that leaves the close to the client costs no real wait.
constexpr int kReplyQuietMs = 800;

// No announcement stretches a download's time. The whole download, from
// connecting to the last byte, ends by a cap; and it keeps a minimum pace: in
// every window of kPaceWindowMs at least kPaceMinBytes arrive (or all that is
// left of the announced size), so that a service trickling a few bytes at a
// time (each piece within the silence limit) is given up within a minute,
// whatever size it announced. At the minimum pace the cap takes a program of
// 28 MB.
constexpr qint64 kDownloadCapMs = 3600000;
constexpr qint64 kPaceWindowMs = 60000;
constexpr qint64 kPaceMinBytes = 8192 * 60;
// A time limit of the download as it applies: tests shorten them all by
// MW_UPDATE_DEADLINE_SCALE when that holds a positive number.
qint64 downloadLimitMs(qint64 ms);

// The pace a body must keep: minBytes within each windowMs, or all of total.
struct Pace {
    qint64 windowMs = 0; // 0: no pace
    qint64 minBytes = 0;
    qint64 total = 0;
};

constexpr int kVersionReplyMax = 10;
constexpr int kGreetingReplyMax = 5;
constexpr int kSizeReplyMax = 50;
constexpr int kBodyPieceMax = 8192;
// The largest piece of a body handed on at once.
constexpr qint64 kBodyReadMax = 1 << 18;
// Requests are built in 1024 bytes on the service's side of the contract.
constexpr int kRequestMax = 1023;

constexpr int kVersionClientNumber = 1231;
constexpr int kDownloadClientNumber = 123123;

// "/home/tollerbay/public_html/newprogram/" + folder.
QByteArray serverPathPrefix(const QByteArray& folder);

// MARKER|<kind>-1231|<prefix>/<name>.ver|extra|extra|
QByteArray versionQuery(const QByteArray& marker, const QByteArray& kind, const QByteArray& folder,
                        const QByteArray& name);
// MARKER|download-123123|
QByteArray downloadGreeting(const QByteArray& marker);
// <prefix>/|<fileName>|<offset>|
QByteArray fileRequest(const QByteArray& folder, const QByteArray& fileName, qint64 offset);
// "send", the last request of a download.
QByteArray sendRequest();

// A greeting reply lets the download go on only when it holds "yes".
bool greetingAccepted(const QByteArray& reply);

// What a size reply says: "no" anywhere means the file is missing; otherwise a
// decimal number whose fraction is dropped; anything else is no number.
enum class SizeReply { Size, NoFile, NotNumber };
SizeReply parseSizeReply(const QByteArray& reply, qint64* size);

// The service's dotted IPv4 address from "update_domain": the install
// folder's, else the package's /etc/merrowindstu/update_domain
// (DeploymentSettings::settingsFilePath).
enum class Resolve { Ok, NoFile, NotResolved };
Resolve resolveService(const QString& installFolder, QString* address);

// One connection to the service, for one exchange, used on one thread.
// A cancel flag, when given, is looked at while waiting, so another thread
// can end a wait within a fraction of a second.
class Connection {
public:
    explicit Connection(const std::atomic_bool* cancel = nullptr);
    ~Connection();

    bool open(const QString& address, quint16 port);
    // One write of exactly the request.
    bool send(const QByteArray& request);
    // One receive of at most maxBytes, as text up to the first zero byte;
    // empty when the service closes, fails or stays silent too long.
    QByteArray receiveReply(int maxBytes);
    // The reply read whole: pieces until maxBytes have arrived, the service
    // closes the connection, or kReplyQuietMs pass without a byte after the
    // first ones (a service that waits for the client's close has said all it
    // will say). nullopt when no byte came within the reply limit, or the
    // connection failed otherwise.
    std::optional<QByteArray> receiveWholeReply(int maxBytes);

    enum class BodyEnd { Closed, Stopped, Cancelled, Deadline, TooSlow };
    // Hands the body to sink in pieces of at most kBodyReadMax bytes until
    // the service closes (or goes silent: Closed), sink returns false
    // (Stopped), the cancel flag is raised (Cancelled), the deadline passes
    // (Deadline) or the body falls below its pace (TooSlow), each within a
    // fraction of a second of its moment.
    BodyEnd receiveBody(const std::function<bool(const char* data, qint64 size)>& sink,
                        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever), const Pace& pace = {});

    void close();

private:
    bool waitForData(qint64 timeoutMs);
    // Up to maxBytes of what has been received.
    QByteArray take(int maxBytes);
    // The longest single wait: the time left, in short slices when a cancel
    // flag can end it.
    int sliceMs(qint64 left) const;
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    std::unique_ptr<platform::TcpSocket> m_socket;
    const std::atomic_bool* m_cancel;
};

// The version query in full; nullopt when no connection came about or the
// reply was not seen whole, otherwise the announced text (possibly empty:
// the service closed without a word).
std::optional<QByteArray> queryVersion(const QString& address, quint16 port, const QByteArray& marker,
                                       const QByteArray& kind, const QByteArray& folder, const QByteArray& name);

} // namespace updateprotocol
