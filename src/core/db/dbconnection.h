#pragma once

#include "core/deploymentsettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>

struct st_mysql;

// A database error: the server's or the client library's text, or our own
// refusal: a text that the code page cannot hold, a statement that is not
// well formed, a session that would not take our bytes as we send them, or
// a server refused for its encryption (TlsSettings: no TLS where it is
// required, a certificate that fails the check). A server's or client
// library's error carries its number (0 for our own).
class DbError : public std::runtime_error {
public:
    enum class Kind { Server, Unencodable, Malformed, Session, Tls };
    // sent: the error is the answer to a statement sent on an open session
    // (not to the connect, its handshake or the session's first question).
    explicit DbError(const QString& text, Kind kind = Kind::Server, unsigned int code = 0, bool sent = false)
        : std::runtime_error(text.toStdString()), m_kind(kind), m_code(code), m_sent(sent)
    {
    }
    Kind kind() const { return m_kind; }
    unsigned int code() const { return m_code; }

    // The server did not run the statement, or rolled it back whole: a
    // cluster node not ready for statements (1047, "WSREP has not yet
    // prepared node for application use": cut off from its cluster, or
    // still joining), a deadlock or a cluster's certification conflict at
    // commit (1213), a commit that failed (1180: a cluster node that lost its
    // cluster as it replicated the change). Every statement of ours is a
    // transaction of its own, so nothing of it was written and it may be
    // sent again. A lock wait that ran out (1205) is not among them: the
    // statement has waited its limit already.
    bool notRun() const;
    // The connection was lost while the statement was under way (2013) or
    // as it was sent (2006): whether the server ran it is not known. Not
    // when the program cut it itself (DbConnection::interrupt), nor when the
    // connect failed so (a server that never finishes its handshake): the
    // connect rule has had its say then.
    bool connectionLost() const;

private:
    Kind m_kind;
    unsigned int m_code;
    bool m_sent;
};

// Where a connection goes: the database server of a server profile.
struct DbServer {
    QString hostName;
    int port = 3306;
    QString userName;
    QString password;
    QString database;
    TlsSettings tls;
};

// The connection (SQLConnection1): MySQL client protocol, character set euckr.
// All text crosses it as EUC-KR bytes. It shows nothing: a refusal is a
// DbError, and the owner may be told of one as it is made (setRefusalReport).
// Threads: used on one thread only (the core's thread of its Database),
// except interrupt(), which any thread may call.
class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Server settings; set by every login attempt before its first statement.
    QString hostName;
    int port = 3306;
    QString userName;
    QString password;
    QString database;
    // Off: in the clear. On: TLS when the server's greeting offers it, the
    // clear otherwise. Required: TLS or no session. Whenever TLS is spoken,
    // the server's certificate must be signed by tls.caFile's authorities
    // (else the system's store) and name hostName; a certificate that fails
    // the check is refused under On too, never taken for a plain session.
    TlsSettings tls;
    void setServer(const DbServer& server)
    {
        hostName = server.hostName;
        port = server.port;
        userName = server.userName;
        password = server.password;
        database = server.database;
        tls = server.tls;
    }
    // "host:port", as the person is told which server was refused.
    QString serverName() const;

    // How long the connection waits for the server, in seconds. Without
    // limits a silent server, a link that drops every packet or a table that
    // another session keeps locked would hold the waiting thread for good.
    struct Limits {
        int connectSeconds = 5;   // the connect with its handshake
        int readSeconds = 15;     // each read of a reply
        int writeSeconds = 15;    // each write of a statement
        int lockWaitSeconds = 10; // the session's waits for another session's lock
    };
    Limits limits;

    bool isOpen() const { return m_mysql != nullptr; }
    // The client library's file ("libmariadb.dll") while it cannot be used
    // (missing, or not the client library), so that the person is told what
    // is missing rather than that the server is down; empty once it is
    // loaded. The connect fails either way (DbError::Kind::Server). Any thread.
    static QString missingClientLibrary();
    // Connects and asks the new session how it reads our statements. A
    // server refused for its encryption gives DbError::Kind::Tls, with the
    // client library's reason. A
    // session whose client, connection or result character set is not euckr
    // would store other bytes than we send and return other bytes than it
    // holds; it is closed again and refused (DbError::Kind::Session).
    void open(); // throws DbError
    void close();
    // From another thread: ends the wait of a statement under way at once
    // (its socket is shut down, so the statement fails as on a lost
    // connection). For a program that ends while its core waits.
    void interrupt();

    // Runs a statement that returns no rows; the number of rows affected.
    quint64 execute(const QString& statement);
    // Runs a SELECT; rows of column values, NULL as empty text.
    struct Result {
        QStringList columns;
        QList<QStringList> rows;
    };
    Result select(const QString& statement);

    // Whether the open session takes backslashes in literals as plain
    // characters (sql_mode NO_BACKSLASH_ESCAPES): as the session said right
    // after the connect, then as the server's status after each statement.
    // Statements are written in the default syntax (addslash); in that mode
    // their literals are rewritten before they are sent.
    bool noBackslashEscapes() const { return m_noBackslashEscapes; }

    // The statement, written in the server's default syntax, with its string
    // literals rewritten for a session in NO_BACKSLASH_ESCAPES mode: every
    // escape sequence replaced by the character it stands for and quotes
    // doubled, so that each literal holds the same characters in that mode.
    // Identifiers and comments stay. Throws DbError (Malformed) for a
    // statement that ends inside a literal, an identifier or a comment.
    static QString withoutBackslashEscapes(const QString& statement);

    // Called when a statement holds text that the code page cannot hold,
    // just before it is refused (DbError::Kind::Unencodable) and before
    // anything is sent: the owner tells the person.
    void setRefusalReport(std::function<void()> report) { m_unencodableReport = std::move(report); }

private:
    bool connectOnce(bool withTls);
    QByteArray encodeStatement(const QString& statement) const;
    void run(const QString& statement);
    void checkSession();
    void followStatus();
    // Closes and throws the library's error; sent as in DbError.
    [[noreturn]] void fail(bool sent = false);

    st_mysql* m_mysql = nullptr;
    // The session's socket while it is open, for interrupt().
    std::mutex m_socketMutex;
    long long m_socket = -1;
    // Set by interrupt() while a session is open: the loss of its connection
    // is our own doing, and the statement is not sent again.
    std::atomic<bool> m_interrupted{false};
    bool m_noBackslashEscapes = false;
    std::function<void()> m_unencodableReport;
};

// A statement holder bound to the connection: the statement as lines of text,
// and after a SELECT a result with a current row.
class SqlQuery {
public:
    explicit SqlQuery(DbConnection& connection) : m_connection(connection) {}

    void close();
    void clear() { m_lines.clear(); }
    void add(const QString& line) { m_lines << line; }
    int lineCount() const { return m_lines.size(); }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }
    bool isActive() const { return m_active; }

    // Runs the statement as a SELECT and stands on the first row. Opens a
    // closed connection first (one attempt). Throws DbError.
    void open();
    // Runs any other statement; the number of rows affected. Throws DbError.
    quint64 execute();

    bool eof() const { return m_row >= m_result.rows.size(); }
    void next() { ++m_row; }
    int recordCount() const { return m_result.rows.size(); }
    // Value of a column of the current row as text; NULL reads as empty text.
    // Throws DbError for a column that the result does not have.
    QString field(const QString& name) const;

private:
    DbConnection& m_connection;
    QStringList m_lines;
    bool m_active = false;
    DbConnection::Result m_result;
    QHash<QString, int> m_index;
    int m_row = 0;
};
