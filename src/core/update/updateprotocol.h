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

// The whole download, from connecting to the last byte, ends by a deadline that
// grows with the announced size: a base for the short exchanges, plus the size
// at a floor rate, so that a service trickling a few bytes at a time (each
// piece within the silence limit) cannot hold the updater forever.
constexpr qint64 kDownloadBaseMs = 60000;
constexpr qint64 kDownloadFloorBytesPerSecond = 8192;
// kDownloadBaseMs + size / kDownloadFloorBytesPerSecond seconds; tests shorten
// it by MW_UPDATE_DEADLINE_SCALE when that holds a positive number.
qint64 downloadDeadlineMs(qint64 announcedSize);

constexpr int kVersionReplyMax = 10;
constexpr int kGreetingReplyMax = 5;
constexpr int kSizeReplyMax = 50;
constexpr int kBodyPieceMax = 8192;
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
    // No more requests: the service reads the end of the stream, and one
    // that waits for the client to close can close at once.
    void endRequests();
    // One receive of at most maxBytes, as text up to the first zero byte;
    // empty when the service closes, fails or stays silent too long.
    QByteArray receiveReply(int maxBytes);
    // The reply read whole: pieces until maxBytes have arrived or the service
    // closes the connection, all within one reply limit. nullopt when the
    // limit passed first (the end of the reply was never seen) or the
    // connection failed otherwise.
    std::optional<QByteArray> receiveWholeReply(int maxBytes);

    enum class BodyEnd { Closed, Stopped, Cancelled, Deadline };
    // Hands the body to sink in pieces of at most kBodyPieceMax bytes until
    // the service closes (or goes silent: Closed), sink returns false
    // (Stopped), the cancel flag is raised (Cancelled) or the deadline passes
    // (Deadline).
    BodyEnd receiveBody(const std::function<bool(const char* data, qint64 size)>& sink,
                        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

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
