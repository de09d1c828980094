#pragma once

#include "core/deploymentsettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QDeadlineTimer;
namespace platform {
class TcpSocket;
class TlsSession;
} // namespace platform
class QIODevice;

// Raised by every FtpClient operation that fails. what() is UTF-8: the
// server's reply as received (code and text, lines joined by "\n") when the
// server refused, otherwise the client's own description of the failure.
class FtpError : public std::runtime_error {
public:
    explicit FtpError(const QString& text, int code = 0);
    // A local file that could not be written because its disk (or the
    // user's share of it) is full.
    static FtpError diskFull(const QString& text);
    // A connection that could not be secured as the client's TLS settings
    // demand: TLS required and refused by the server, a certificate that is
    // not trusted or names another server, a TLS handshake that failed. No
    // later attempt would do better, and the person must be told.
    static FtpError insecure(const QString& text, int code = 0);
    QString text() const;
    int code() const { return m_code; } // reply code, 0 when no reply caused it
    bool isDiskFull() const { return m_diskFull; }
    bool isInsecure() const { return m_insecure; }

private:
    int m_code;
    bool m_diskFull = false;
    bool m_insecure = false;
};

// A small blocking FTP client (RFC 959) on the system's sockets.
//
// Every failure of an operation, whatever caused it (a refusal, a lost or
// timed-out connection, a broken session, even an exhausted memory), is
// raised as FtpError. The client reads a reply only as the answer of the
// command it has just sent: a positive reply that this command cannot get (a
// reply code outside its set, a preliminary 1xx where none belongs) or a
// reply the server sent before any command asked for it is a broken session,
// after which no later reply could be trusted to belong to its command; the
// connection is dropped and the operation fails. A 421 to any command means
// the server is closing: the connection is dropped too. Refusals (4xx, 5xx
// other than 421) fail the operation and keep the connection.
//
// Every operation blocks the calling thread until it is done. The client may
// be used by one thread at a time, and by different threads one after the
// other (a transfer worker, then the user-interface thread, then the next
// worker): the control connection is handed to whichever thread calls, so it
// survives the end of the worker thread that opened it.
//
// Progress signals are emitted on the calling thread; connect to them with
// queued connections when the receiver lives elsewhere.
class FtpClient : public QObject {
    Q_OBJECT
public:
    // How long the client waits before it gives a connection up. The academy's
    // servers set no limits of their own, so without ours a silent server or a
    // stalled transfer would block a worker forever. Reaching any limit drops
    // the control connection (isConnected() turns false) and raises FtpError.
    struct Limits {
        int connectMs; // opening the control connection
        // Each reply on the control connection, whole, counted from its
        // command (the greeting: from the moment the connection is open).
        // Lines that arrive on the way, preliminary 1xx replies included, do
        // not renew it, so a server that keeps talking without ever finishing
        // its reply is given up like a silent one. The final reply of a data
        // transfer is counted from the end of the transfer.
        int replyMs;
        // A data transfer in which no byte moves for this long, counted
        // from the last byte that moved (or from the transfer's start); also
        // a window of a data transfer in which fewer than
        // MinDataBytesPerSecond bytes a second move.
        int dataStallMs;
        int dataConnectMs; // opening or accepting the data connection
        // The longest any one data transfer may take, however large and
        // however busy (see transferLimitMs()).
        int transferCapMs;
    };

    // What one reply may hold. A reply beyond these (a line without an end,
    // continuation lines that never close) is no reply of a sound server: the
    // connection is dropped and the operation fails, with the client's memory
    // never holding more than one reply of this size.
    static constexpr int MaxReplyLineBytes = 8 * 1024; // one line, its line end included
    static constexpr int MaxReplyBytes = 64 * 1024;    // all lines of one reply
    static constexpr int MaxReplyLines = 512;          // lines of one reply
    // A listing (LIST) is read into memory; more than this fails the listing.
    static constexpr qint64 MaxListingBytes = 16 * 1024 * 1024;
    // Each line of a listing costs far more than its bytes once it is text:
    // a listing of more lines fails before any is made one.
    static constexpr int MaxListingLines = 256 * 1024;
    // A data transfer must move at least this many bytes a second, counted
    // over each dataStallMs from its start: a server that trickles a byte
    // every few seconds would otherwise hold a transfer for as long as it
    // likes, since no byte-free pause ever reaches the stall limit. Far
    // below any real line, so only a peer that keeps a transfer from ending
    // reaches it.
    static constexpr qint64 MinDataBytesPerSecond = 1024;
    // Each data transfer as a whole must end within dataStallMs plus the
    // time its bytes take at this pace (transferLimitMs()): a peer that
    // keeps a transfer going at a few KiB a second gives it up when that
    // time is over, not when the peer likes.
    static constexpr qint64 MinTransferBytesPerSecond = 16 * 1024;

    // 15 s, 30 s, 60 s, 15 s, 1 h; each multiplied by the environment
    // variable MW_FTP_TIMEOUT_SCALE when it holds a positive number (tests
    // only).
    static Limits defaultLimits();

    // The overall limit of a data transfer that moves bytes bytes (a
    // listing: MaxListingBytes): dataStallMs + bytes at
    // MinTransferBytesPerSecond, and never more than transferCapMs.
    qint64 transferLimitMs(qint64 bytes) const;

    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    void setHost(const QString& host);
    QString host() const { return m_host; }
    void setPort(quint16 port); // 21 unless set
    quint16 port() const { return m_port; }
    void setUser(const QString& user);
    QString user() const { return m_user; }
    void setPassword(const QString& password);

    // Passive (PASV) or active (PORT) data connections for the following
    // transfers; passive unless set.
    void setPassive(bool passive);
    bool isPassive() const { return m_passive; }

    // TLS for the following connects; off unless set. Off: plain FTP. On and
    // Required: "AUTH TLS" right after the greeting, and when the server
    // answers 234 the control connection is secured (the certificate checked
    // against settings.caFile, else the system's authorities, and against
    // the host as set), then "PBSZ 0" and "PROT P", so that every data
    // connection is secured too, resuming the control connection's TLS
    // session. On: a server that does not know AUTH (500, 502, 504) is spoken
    // to in plain. Required: any refusal fails the connect before the user's
    // name is sent. Whatever the mode, a TLS that fails once AUTH was
    // accepted (a certificate refused) fails the connect, never falling back
    // to plain: FtpError::isInsecure().
    void setTls(const TlsSettings& settings);
    TlsSettings tls() const { return m_tls; }
    // Whether the control connection is secured (TLS).
    bool isEncrypted() const;

    void setLimits(const Limits& limits);
    Limits limits() const { return m_limits; }

    // True while the control connection is open (as far as the client has
    // seen: a connection the server dropped is noticed by the next command).
    bool isConnected() const;

    // Opens the control connection, reads the greeting (220) and logs in
    // (USER 331/230, PASS 230). Raises when the server cannot be reached, the
    // login is refused, or the control connection is already open; a failed
    // connect leaves the client not connected.
    void connectToServer();

    // PWD (257): the text between the first pair of double quotes of the
    // reply's first line (a doubled quote inside stands for one quote); empty
    // when the line holds no such pair.
    QString currentDirectory();

    void changeDirectory(const QString& path); // CWD (250)

    void noop(); // NOOP (200)

    // TYPE I (200). Set by the caller before transfers; the server keeps the
    // type for the rest of the connection.
    void setBinary();

    // LIST [path] over a data connection; the listing's lines. A listing of
    // more than MaxListingBytes or MaxListingLines fails.
    QStringList list(const QString& path = QString());

    // STOR: sends the local file (opened read-only, other readers and writers
    // not locked out), replacing a remote file of that name. Only a regular
    // file is sent, and only as many bytes as it holds when it is opened.
    void store(const QString& localPath, const QString& remotePath);

    // RETR into localPath. With resume, a restartable download: asks once per
    // connection whether the server can restart transfers (canRestart());
    // when it can, the local file is opened for appending and a non-empty
    // one is continued with REST at its length (so a complete file stays
    // unchanged); when it cannot, an existing local file fails the download
    // with "Destination file already exists." and is left untouched. Without
    // resume the local file is replaced by the whole remote file.
    //
    // The server's word "226" is not taken for the file: when the server
    // answers SIZE, the local file must end up exactly that long; when it
    // does not, sizeKb (the size the academy's database holds for the file,
    // in KB rounded down) bounds it instead: the transfer may bring the file
    // to sizeKb * 1024 + 1023 bytes at most, and the file is whole only when
    // it holds at least sizeKb * 1024. With neither (no SIZE and sizeKb < 0)
    // the download fails before the transfer, since nothing could tell that
    // it arrived whole. SIZE is
    // asked before the transfer (what the transfer may add is the rest of the
    // file; a server that sends more, such as one that accepts REST and then
    // sends the whole file, is stopped and the local file is cut back to its
    // length before this transfer) and again after it (a shorter file fails
    // the download and stays for the next one to continue; a longer one is
    // cut back as above and fails). A local path that names something else
    // than a regular file (a pipe, a device, a folder) fails at once. A
    // local file that cannot take the bytes because its disk is full fails
    // the download with FtpError::isDiskFull().
    void retrieve(const QString& remotePath, const QString& localPath, bool resume = true, qint64 sizeKb = -1);

    // Whether the server restarts transfers: "REST 1" answered 350, then
    // "REST 0". Asked at most once per connection.
    bool canRestart();

    // SIZE: the size in bytes for a 213 reply that holds a non-negative
    // whole number, -1 for any other reply. Raises only when the connection
    // fails (421 included).
    qint64 size(const QString& remotePath);

    void deleteFile(const QString& remotePath); // DELE (250)

    // ABOR. Operations are blocking, so no transfer of this client runs while
    // another call is possible; this resets the server's transfer state.
    void abort();

    // QUIT, then closes the connection, also when QUIT fails (the error is
    // raised after closing). Does nothing when not connected.
    void quit();

    // Closes the connection without a word to the server; never fails.
    void close();

signals:
    // Data transfers (LIST, STOR, RETR): workBegin with the expected byte
    // count (the local file's size for STOR, 0 when not known) and the bytes
    // the file already had (a resumed RETR, else 0), work with the running
    // total after every chunk (counting those bytes, so a resumed download
    // ends at the file's size), and workEnd once the transfer has ended,
    // successfully or not.
    void workBegin(qint64 expected, qint64 start);
    void work(qint64 bytesSoFar);
    void workEnd();

private:
    struct Reply {
        int code = 0;
        QStringList lines;
        QString text() const { return lines.join(QLatin1Char('\n')); }
    };
    using Codes = std::initializer_list<int>;

    // Runs one public operation: every exception that is not FtpError
    // already (std::bad_alloc, anything from below) drops the connection
    // and leaves as FtpError.
    template <typename F>
    auto guarded(F&& operation) -> decltype(operation());

    void requireConnected() const;
    void send(const QByteArray& verb, const QString& argument, const QDeadlineTimer& deadline);
    Reply readReply(const QDeadlineTimer& deadline);
    Reply readReply();
    // Sends the command and reads its reply; a positive reply outside
    // positive is a broken session. Refusals are returned.
    Reply command(const QByteArray& verb, const QString& argument, Codes positive);
    // The same, and a refusal fails the operation.
    Reply expect(const QByteArray& verb, const QString& argument, Codes positive);
    void checkFits(const Reply& reply, Codes positive);
    [[noreturn]] void dropConnection(const QString& why);
    [[noreturn]] void fail(const Reply& reply);

    std::unique_ptr<platform::TcpSocket> openData(const QByteArray& verb, const QString& argument);
    // Reads the data connection to its end into sink; false when the server
    // sent more than limit bytes, after which the transfer has been broken
    // off and its reply read. Its totals start at start (bytes sink had).
    bool download(platform::TcpSocket& data, QIODevice& sink, qint64 limit, qint64 start = 0);
    // Sends up to length bytes of source (fewer when it ends first).
    void upload(platform::TcpSocket& data, QIODevice& source, qint64 length);
    void finishTransfer();
    // AUTH TLS, the handshake, PBSZ and PROT, as setTls says.
    void secureControl();
    // The TLS of a data connection, on the control connection's session.
    void secureData(platform::TcpSocket& data);
    qint64 querySize(const QString& remotePath);

    QString m_host;
    quint16 m_port = 21;
    QString m_user;
    QString m_password;
    bool m_passive = true;
    Limits m_limits;

    TlsSettings m_tls;
    std::unique_ptr<platform::TlsSession> m_tlsSession; // while the control connection is secured
    std::unique_ptr<platform::TcpSocket> m_control;
    int m_restart = -1; // -1 not asked on this connection, else 0 or 1
};
