/*
 * Sends SQL to a MySQL server through one client handle, with statements and returned values
 * travelling as EUC-KR. A statement is encoded first and the handle opened only if there is none,
 * so connecting waits for the first use. Results are copied whole into Qt strings, and SqlQuery
 * reads fields by name from such a copy. Failures reach the caller as DbError.
 */
#include "dbconnection.h"

#include "shell/base/euckr.h"
#include "shell/base/ports.h"

#include <QStringEncoder>

#include <errmsg.h>
#include <mysql.h>

namespace {

// The statement's EUC-KR bytes. A character without a code would reach the
// server as "?", and the stored text would not be what the student typed, so
// such a statement is refused before anything is sent.
QByteArray encodeStatement(const QString& statement)
{
    QStringEncoder encoder("windows-949");
    // encode() returns a proxy that converts only when it becomes a QByteArray; with auto here,
    // hasError() would be asked before anything was converted.
    QByteArray bytes = encoder.encode(statement);
    if (encoder.hasError()) {
        dialogs().error(QStringLiteral(
            "저장할 수 없는 글자(이모지 등)가 들어 있습니다. 그 글자를 지우고 다시 시도해주세요."));
        throw DbError(QStringLiteral("text outside the EUC-KR code page"), DbError::Kind::Unencodable);
    }
    return bytes;
}

} // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection()
{
    close();
}

void DbConnection::open()
{
    if (m_mysql)
        return;
    m_mysql = mysql_init(nullptr);
    if (!m_mysql)
        throw DbError(QStringLiteral("out of memory"));
    // Must be set before connecting, since encodeStatement() and fromEucKr() rely on this
    // character set.
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "euckr");
    const QByteArray host = hostName.toUtf8();
    const QByteArray user = userName.toUtf8();
    const QByteArray pass = password.toUtf8();
    const QByteArray db = database.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), pass.constData(),
                            db.constData(), unsigned(port), nullptr, 0))
        fail();
    // The mode decides how quotes must be escaped, and a statement can change it, so run() reads
    // it again after each success.
    m_noBackslashEscapes = (m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

void DbConnection::close()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

void DbConnection::fail()
{
    // The library's text names the server and the failure, never the password.
    const QString text = QString::fromUtf8(mysql_error(m_mysql));
    // The message is copied before this, because mysql_error() points into the handle that close()
    // frees.
    close();
    throw DbError(text);
}

void DbConnection::run(const QString& statement)
{
    const QByteArray bytes = encodeStatement(statement);
    open();
    if (mysql_real_query(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size())) != 0) {
        // Code and text are taken while the handle still exists. Other errors, such as bad syntax,
        // keep the connection open.
        const unsigned int code = mysql_errno(m_mysql);
        const QString text = fromEucKr(mysql_error(m_mysql));
        // A lost connection is closed, so that the next use opens a fresh one.
        if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST)
            close();
        throw DbError(text);
    }
    m_noBackslashEscapes = (m_mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

quint64 DbConnection::execute(const QString& statement)
{
    run(statement);
    // A result set left unread would make the next statement fail as out of sync, so it is fetched
    // and dropped.
    if (MYSQL_RES* res = mysql_store_result(m_mysql))
        mysql_free_result(res);
    return mysql_affected_rows(m_mysql);
}

DbConnection::Result DbConnection::select(const QString& statement)
{
    run(statement);
    MYSQL_RES* res = mysql_store_result(m_mysql);
    if (!res) {
        // A nonzero field count means that rows were due but could not be fetched; zero means a
        // statement without rows, such as an UPDATE.
        if (mysql_field_count(m_mysql) != 0)
            fail();
        return {};
    }
    Result result;
    const unsigned int count = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned int i = 0; i < count; ++i)
        result.columns << QString::fromLatin1(fields[i].name);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // These lengths hold for the current row only, and they keep a value with a zero byte
        // inside whole.
        unsigned long* lengths = mysql_fetch_lengths(res);
        QStringList values;
        values.reserve(int(count));
        for (unsigned int i = 0; i < count; ++i)
            values << (row[i] ? fromEucKr(QByteArray(row[i], int(lengths[i]))) : QString());
        result.rows << values;
    }
    mysql_free_result(res);
    return result;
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
    // Closing first leaves no old rows readable if the select throws.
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
