#include "core/db/dbconnection.h"

#include "core/codepage.h"
#include "core/faillog.h"
#include "core/platform/platform.h"
#include "core/platform/runtimemodule.h"

#include <QFile>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace {

// The client library is loaded at the first connect, not with the program:
// most starts end before a login, and the library brings TLS and Kerberos
// with it. The header gives the types, the constants and the session's
// layout (server_status); the calls go through this table.
struct MariaDb {
    decltype(&mysql_init) init;
    decltype(&mysql_options) options;
    decltype(&mysql_real_connect) realConnect;
    decltype(&mysql_real_query) realQuery;
    decltype(&mysql_store_result) storeResult;
    decltype(&mysql_fetch_row) fetchRow;
    decltype(&mysql_fetch_lengths) fetchLengths;
    decltype(&mysql_fetch_fields) fetchFields;
    decltype(&mysql_num_fields) numFields;
    decltype(&mysql_field_count) fieldCount;
    decltype(&mysql_affected_rows) affectedRows;
    decltype(&mysql_free_result) freeResult;
    decltype(&mysql_errno) errorNumber;
    decltype(&mysql_error) error;
    decltype(&mysql_close) close;
    decltype(&mysql_get_socket) getSocket;
    decltype(&mysql_get_ssl_cipher) sslCipher;
};

// Filled by the library's first load, all of it at once; a connection that
// holds a session has it filled.
MariaDb lib;

RuntimeModule& clientLibrary()
{
    static RuntimeModule library("mariadb", 3, "libmariadb",
                                 {{"mysql_init", lib.init},
                                  {"mysql_options", lib.options},
                                  {"mysql_real_connect", lib.realConnect},
                                  {"mysql_real_query", lib.realQuery},
                                  {"mysql_store_result", lib.storeResult},
                                  {"mysql_fetch_row", lib.fetchRow},
                                  {"mysql_fetch_lengths", lib.fetchLengths},
                                  {"mysql_fetch_fields", lib.fetchFields},
                                  {"mysql_num_fields", lib.numFields},
                                  {"mysql_field_count", lib.fieldCount},
                                  {"mysql_affected_rows", lib.affectedRows},
                                  {"mysql_free_result", lib.freeResult},
                                  {"mysql_errno", lib.errorNumber},
                                  {"mysql_error", lib.error},
                                  {"mysql_close", lib.close},
                                  {"mysql_get_socket", lib.getSocket},
                                  {"mysql_get_ssl_cipher", lib.sslCipher}});
    return library;
}

// Whether the table is filled; if not, the loader's reason in `why`. A
// library that cannot be loaded is tried again at the next connect.
bool load(QString& why)
{
    return clientLibrary().load(&why);
}

[[noreturn]] void malformed(const char* what)
{
    throw DbError(QStringLiteral("statement ends inside ") + QLatin1String(what), DbError::Kind::Malformed);
}

// What the default syntax makes of a backslash and the character after it
// inside a string literal.
QString unescaped(QChar c)
{
    switch (c.unicode()) {
    case u'0':
        return QString(QChar(0));
    case u'b':
        return QStringLiteral("\b");
    case u'n':
        return QStringLiteral("\n");
    case u'r':
        return QStringLiteral("\r");
    case u't':
        return QStringLiteral("\t");
    case u'Z':
        return QString(QChar(0x1A));
    case u'%':
    case u'_':
        // Kept with their backslash, for LIKE patterns.
        return QStringLiteral("\\") + c;
    default:
        return QString(c);
    }
}

} // namespace

bool DbError::notRun() const
{
    return m_kind == Kind::Server
        && (m_code == ER_UNKNOWN_COM_ERROR || m_code == ER_LOCK_DEADLOCK || m_code == ER_ERROR_DURING_COMMIT);
}

bool DbError::connectionLost() const
{
    return m_kind == Kind::Server && m_sent && (m_code == CR_SERVER_LOST || m_code == CR_SERVER_GONE_ERROR);
}

DbConnection::DbConnection() = default;

QString DbConnection::missingClientLibrary()
{
    RuntimeModule& library = clientLibrary();
    return library.isLoaded() ? QString() : library.fileName();
}

// The statement's EUC-KR bytes. A character without a code would reach the
// server as "?", and the stored text would not be what the student typed, so
// such a statement is refused before anything is sent.
QByteArray DbConnection::encodeStatement(const QString& statement) const
{
    QByteArray bytes;
    if (!euckr::encodeExactly(statement, bytes)) {
        if (m_unencodableReport)
            m_unencodableReport();
        throw DbError(QStringLiteral("text outside the EUC-KR code page"), DbError::Kind::Unencodable);
    }
    return bytes;
}

DbConnection::~DbConnection()
{
    close();
}

QString DbConnection::serverName() const
{
    return hostName + QLatin1Char(':') + QString::number(port);
}

// A new session handle with our options, and one connect with them; false
// with the handle kept for its error. With TLS the client library checks
// the server's certificate (MYSQL_OPT_SSL_VERIFY_SERVER_CERT: its chain up
// to the authorities of MYSQL_OPT_SSL_CA, else of the system's store, and
// its name against hostName). A greeting that does not offer TLS is then
// refused before the library sends anything, no login and no password's
// scramble (CR_SSL_CONNECTION_ERROR, "SSL is required, but the server does
// not support it"). MYSQL_OPT_SSL_ENFORCE alone does not do that (the
// library of Debian 12, Connector/C 3.3, logs in in the clear then); it is
// set under Required all the same.
bool DbConnection::connectOnce(bool withTls)
{
    m_mysql = lib.init(nullptr);
    if (!m_mysql)
        throw DbError(QStringLiteral("out of memory"));
    lib.options(m_mysql, MYSQL_SET_CHARSET_NAME, "euckr");
    // Every wait has its limit: the connect (the handshake included), each
    // read and each write of a statement, and the session's waits for a
    // lock that another session holds (a table locked by LOCK TABLES, a row
    // under a transaction), which fail the statement before the read limit.
    const unsigned int connectSeconds = unsigned(limits.connectSeconds);
    const unsigned int readSeconds = unsigned(limits.readSeconds);
    const unsigned int writeSeconds = unsigned(limits.writeSeconds);
    lib.options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds);
    lib.options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &readSeconds);
    lib.options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeSeconds);
    const QByteArray lockWaits = QStringLiteral("set session lock_wait_timeout=%1, innodb_lock_wait_timeout=%1")
                                     .arg(limits.lockWaitSeconds)
                                     .toLatin1();
    lib.options(m_mysql, MYSQL_INIT_COMMAND, lockWaits.constData());
    const QByteArray caFile = QFile::encodeName(tls.caFile);
    if (withTls) {
        const my_bool yes = 1;
        lib.options(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
        if (tls.mode == TlsMode::Required)
            lib.options(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
        if (!caFile.isEmpty())
            lib.options(m_mysql, MYSQL_OPT_SSL_CA, caFile.constData());
    }
    const QByteArray host = hostName.toUtf8();
    const QByteArray user = userName.toUtf8();
    faillog::addSecret(password);
    const QByteArray pass = password.toUtf8();
    const QByteArray db = database.toUtf8();
    return lib.realConnect(m_mysql, host.constData(), user.constData(), pass.constData(), db.constData(),
                           unsigned(port), nullptr, 0)
        != nullptr;
}

void DbConnection::open()
{
    if (m_mysql)
        return;
    // Without the client library no server can be reached: a failed connect
    // like any other, so the retry and the person's message are the same.
    QString why;
    if (!load(why))
        throw DbError(QStringLiteral("the database client library cannot be loaded: ") + why);
    if (!connectOnce(tls.mode != TlsMode::Off)) {
        // Under On a server whose greeting did not offer TLS (the session
        // keeps the greeting's capabilities) is spoken to in the clear; one
        // that offered it and failed the certificate's check is refused.
        const bool noOffer = lib.errorNumber(m_mysql) == CR_SSL_CONNECTION_ERROR
            && (m_mysql->server_capabilities & CLIENT_SSL) == 0;
        if (tls.mode != TlsMode::On || !noOffer)
            fail();
        lib.close(m_mysql);
        m_mysql = nullptr;
        if (!connectOnce(false))
            fail();
    }
    // The library's own word that the session is encrypted.
    if (tls.mode == TlsMode::Required && !lib.sslCipher(m_mysql)) {
        close();
        throw DbError(QStringLiteral("TLS with %1 refused: the session is not encrypted").arg(serverName()),
                      DbError::Kind::Tls);
    }
    {
        const std::lock_guard<std::mutex> lock(m_socketMutex);
        m_socket = lib.getSocket(m_mysql);
        m_interrupted = false;
    }
    checkSession();
}

void DbConnection::interrupt()
{
    const std::lock_guard<std::mutex> lock(m_socketMutex);
    m_interrupted = m_socket >= 0;
    if (m_socket >= 0)
        platform::shutdownSocket(qintptr(m_socket));
}

// The handshake and the login reply are sent before the server runs its
// init_connect, and the mode of an earlier session says nothing about a new
// one (SET GLOBAL sql_mode in between). So the session is asked itself, in
// one round trip for both questions, before any statement of ours is sent.
void DbConnection::checkSession()
{
    static const char query[] = "select @@session.sql_mode, @@session.character_set_client, "
                                "@@session.character_set_connection, @@session.character_set_results";
    if (lib.realQuery(m_mysql, query, sizeof query - 1) != 0)
        fail();
    MYSQL_RES* res = lib.storeResult(m_mysql);
    if (!res)
        fail();
    MYSQL_ROW row = lib.fetchRow(res);
    QString refusal;
    bool modeNoBackslashEscapes = false;
    if (!row || lib.numFields(res) != 4) {
        refusal = QStringLiteral("the session did not tell its settings");
    } else {
        const QStringList modes = QString::fromLatin1(row[0] ? row[0] : "").split(QLatin1Char(','));
        modeNoBackslashEscapes = modes.contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
        static const char* const names[] = {"character_set_client", "character_set_connection",
                                            "character_set_results"};
        for (int i = 0; i < 3 && refusal.isEmpty(); ++i) {
            const char* value = row[i + 1];
            if (!value || qstrcmp(value, "euckr") != 0)
                refusal = QStringLiteral("the session's %1 is %2, not euckr")
                              .arg(QLatin1String(names[i]),
                                   value ? QString::fromLatin1(value) : QStringLiteral("NULL"));
        }
    }
    lib.freeResult(res);
    followStatus();
    // The reply's status must tell the same mode as the variable: a session
    // whose mode is unclear gets no statement whose literals depend on it.
    if (refusal.isEmpty() && modeNoBackslashEscapes != m_noBackslashEscapes)
        refusal = QStringLiteral("the session's sql_mode and its status disagree on backslash escapes");
    if (!refusal.isEmpty()) {
        close();
        throw DbError(refusal, DbError::Kind::Session);
    }
}

void DbConnection::followStatus()
{
    m_noBackslashEscapes = (m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

void DbConnection::close()
{
    if (m_mysql) {
        {
            const std::lock_guard<std::mutex> lock(m_socketMutex);
            m_socket = -1;
        }
        lib.close(m_mysql);
        m_mysql = nullptr;
    }
}

void DbConnection::fail(bool sent)
{
    // The library's text names the server and the failure, never the password.
    const unsigned int code = lib.errorNumber(m_mysql);
    const QString text = QString::fromUtf8(lib.error(m_mysql));
    const bool interrupted = m_interrupted.exchange(false);
    close();
    // The library's TLS failures: no offer where we asked for TLS, a
    // certificate that failed the check, a CA file it could not read, a
    // handshake that broke off.
    if (tls.mode != TlsMode::Off && code == CR_SSL_CONNECTION_ERROR)
        throw DbError(QStringLiteral("TLS with %1 refused: %2").arg(serverName(), text), DbError::Kind::Tls, code);
    throw DbError(text, DbError::Kind::Server, sent && interrupted ? 0 : code, sent);
}

void DbConnection::run(const QString& statement)
{
    // Refused before anything is sent or opened; the rewrite below only ever
    // takes ASCII characters away.
    QByteArray bytes = encodeStatement(statement);
    open();
    if (m_noBackslashEscapes)
        bytes = encodeStatement(withoutBackslashEscapes(statement));
    if (lib.realQuery(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size())) != 0) {
        const unsigned int code = lib.errorNumber(m_mysql);
        const QString text = fromEucKr(lib.error(m_mysql));
        // A lost connection is closed, so that the next use opens a fresh
        // one; so is a session on a cluster node that takes no statements,
        // so that the next connect may reach another node.
        if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == ER_UNKNOWN_COM_ERROR)
            close();
        // A connection the program cut itself is no lost connection.
        throw DbError(text, DbError::Kind::Server, m_interrupted.exchange(false) ? 0 : code, true);
    }
    followStatus();
}

quint64 DbConnection::execute(const QString& statement)
{
    run(statement);
    if (MYSQL_RES* res = lib.storeResult(m_mysql))
        lib.freeResult(res);
    followStatus();
    return lib.affectedRows(m_mysql);
}

DbConnection::Result DbConnection::select(const QString& statement)
{
    run(statement);
    MYSQL_RES* res = lib.storeResult(m_mysql);
    if (!res) {
        // The rows did not come: the statement was sent.
        if (lib.fieldCount(m_mysql) != 0)
            fail(true);
        return {};
    }
    Result result;
    const unsigned int count = lib.numFields(res);
    MYSQL_FIELD* fields = lib.fetchFields(res);
    for (unsigned int i = 0; i < count; ++i)
        result.columns << QString::fromLatin1(fields[i].name);
    while (MYSQL_ROW row = lib.fetchRow(res)) {
        unsigned long* lengths = lib.fetchLengths(res);
        QStringList values;
        values.reserve(int(count));
        for (unsigned int i = 0; i < count; ++i)
            values << (row[i] ? fromEucKr(QByteArray(row[i], int(lengths[i]))) : QString());
        result.rows << values;
    }
    lib.freeResult(res);
    // The status after the last row is the session's word for the next statement.
    followStatus();
    return result;
}

QString DbConnection::withoutBackslashEscapes(const QString& statement)
{
    QString out;
    out.reserve(statement.size());
    const qsizetype n = statement.size();
    qsizetype i = 0;
    auto copyThrough = [&](qsizetype end) {
        out += QStringView(statement).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = statement.at(i);
        const QChar next = i + 1 < n ? statement.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar quote = c;
            out += quote;
            ++i;
            bool closed = false;
            while (i < n && !closed) {
                const QChar d = statement.at(i++);
                QString chars;
                if (d == quote) {
                    if (i < n && statement.at(i) == quote) {
                        chars = quote;
                        ++i;
                    } else {
                        closed = true;
                        out += quote;
                        continue;
                    }
                } else if (d == QLatin1Char('\\')) {
                    if (i >= n)
                        break;
                    chars = unescaped(statement.at(i++));
                } else {
                    chars = d;
                }
                for (const QChar e : chars) {
                    if (e == quote)
                        out += quote;
                    out += e;
                }
            }
            if (!closed)
                malformed("a literal");
        } else if (c == QLatin1Char('`')) {
            const qsizetype end = statement.indexOf(QLatin1Char('`'), i + 1);
            if (end < 0)
                malformed("an identifier");
            copyThrough(end + 1);
        } else if (c == QLatin1Char('#')
                   || (c == QLatin1Char('-') && next == QLatin1Char('-')
                       && (i + 2 >= n || statement.at(i + 2).unicode() <= 32))) {
            const qsizetype end = statement.indexOf(QLatin1Char('\n'), i);
            copyThrough(end < 0 ? n : end);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // A comment /*! ... */ or /*M! ... */ holds statement text that the
            // server runs; only its markers are copied, the text is rewritten.
            const QStringView rest = QStringView(statement).mid(i + 2);
            if (rest.startsWith(QLatin1Char('!')) || rest.startsWith(QLatin1String("M!"))) {
                copyThrough(i + (rest.startsWith(QLatin1Char('!')) ? 3 : 4));
                continue;
            }
            const qsizetype end = statement.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                malformed("a comment");
            copyThrough(end + 2);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void SqlQuery::close()
{
    m_active = false;
    m_result = {};
    m_index.clear();
    m_row = 0;
}

void SqlQuery::open()
{
    close();
    m_result = m_connection.select(text());
    // The first column of a name wins, as with "select a.*, b.m_img".
    for (int i = m_result.columns.size() - 1; i >= 0; --i)
        m_index.insert(m_result.columns.at(i), i);
    m_active = true;
}

quint64 SqlQuery::execute()
{
    close();
    return m_connection.execute(text());
}

QString SqlQuery::field(const QString& name) const
{
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd())
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    if (eof())
        throw DbError(QStringLiteral("No current record"));
    return m_result.rows.at(m_row).value(*it);
}
