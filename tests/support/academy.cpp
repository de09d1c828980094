/*
 * Gives the tests a database and an install folder built from the ACADEMY_* environment variables.
 * A TestDatabase connects as root, creates a database under a name of its own, loads the schema
 * and grants the client account its rights; the destructor drops it again. All its SQL passes
 * through run(), which also records the error text. writeInstallFolder() writes the settings file
 * that points the program at such databases and at the FTP and web servers. Failures are not
 * thrown but show as an empty string, a false result or an error text, so callers have to check.
 */
#include "academy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtGlobal>

#include <mysql.h>

#include <atomic>

// A variable that is not set gives a warning and an empty string; one that is set but empty gives
// the empty string without a warning. Callers therefore test for isEmpty().
QString academyEnv(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        qWarning("%s is not set: run the tests through tools/test.sh, or start "
                 "tools/academy/start.sh STATE_DIR and source STATE_DIR/env",
                 name);
        return QString();
    }
    return qEnvironmentVariable(name);
}

namespace {

// Incremented before use, so the first database of a process ends in _1; it keeps the names apart
// within one process.
std::atomic<int> g_databaseCounter{0};

// A backtick inside the name is doubled, as MySQL wants it: a`b becomes `a``b`.
QByteArray quotedIdentifier(const QString& name)
{
    return '`' + name.toUtf8().replace('`', "``") + '`';
}

// Backslashes are doubled before the quotes are escaped. The other way round, the backslash added
// for a quote would be doubled too and the quote would end the literal. For example, a'b becomes
// 'a\'b'.
QByteArray quotedLiteral(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + out + '\'';
}

} // namespace

// Only the exact words "required" and "on" turn TLS on; an unset variable or any other text means
// Off.
TlsSettings academyDbTls()
{
    TlsSettings tls;
    const QString mode = qEnvironmentVariable("ACADEMY_DB_TLS");
    tls.mode = mode == QLatin1String("required") ? TlsMode::Required
        : mode == QLatin1String("on")            ? TlsMode::On
                                                 : TlsMode::Off;
    tls.caFile = qEnvironmentVariable("ACADEMY_DB_TLS_CA");
    return tls;
}

// Each failing step leaves its text in m_error and returns early; m_valid is set only after the
// last one. The object can be destroyed after any of these returns.
TestDatabase::TestDatabase()
{
    // The process id alone is not enough: Wine's process ids are small and
    // soon used again, and those of the Linux side may equal them.
    m_name = QStringLiteral("t_%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                 .arg(++g_databaseCounter);

    // Root over TCP on 127.0.0.1, which a Windows build of the tests under
    // Wine reaches as well as the Linux one.
    const QString host = academyEnv("ACADEMY_DB_HOST");
    const QString port = academyEnv("ACADEMY_DB_PORT");
    const QString rootUser = academyEnv("ACADEMY_DB_ROOT_USER");
    const QString rootPassword = academyEnv("ACADEMY_DB_ROOT_PASSWORD");
    const QString clientUser = academyEnv("ACADEMY_DB_USER");
    const QString sourceDir = qEnvironmentVariable("MW_SOURCE_DIR");
    // The root password is not among the values tested, so an account with an empty one is
    // accepted here.
    if (host.isEmpty() || port.isEmpty() || rootUser.isEmpty() || clientUser.isEmpty()) {
        m_error = QStringLiteral("the academy's database is not configured");
        return;
    }
    if (sourceDir.isEmpty()) {
        m_error = QStringLiteral("MW_SOURCE_DIR is not set (ctest sets it)");
        qWarning("%s", qPrintable(m_error));
        return;
    }
    // The schema is read before connecting, so an unreadable file fails before any database has
    // been created.
    QFile schemaFile(QDir(sourceDir).filePath("tools/academy/db/schema.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + schemaFile.fileName();
        qWarning("%s", qPrintable(m_error));
        return;
    }
    const QByteArray schema = schemaFile.readAll();

    m_conn = mysql_init(nullptr);
    if (!m_conn) {
        m_error = QStringLiteral("mysql_init failed");
        return;
    }
    // Options have to be set before mysql_real_connect(). This one makes SQL text and results
    // UTF-8 on the wire although the database itself stores euckr; the server converts between
    // them.
    mysql_options(m_conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // An academy that requires TLS (ACADEMY_TLS) takes root over TCP with it only.
    const QByteArray caFile = QFile::encodeName(academyDbTls().caFile);
    if (!caFile.isEmpty()) {
        const my_bool yes = 1;
        mysql_options(m_conn, MYSQL_OPT_SSL_CA, caFile.constData());
        mysql_options(m_conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    }
    const QByteArray hostName = host.toUtf8();
    const QByteArray user = rootUser.toUtf8();
    const QByteArray password = rootPassword.toUtf8();
    // No database is named, as it does not exist yet. CLIENT_MULTI_STATEMENTS lets the whole
    // schema file go to the server as one text.
    if (!mysql_real_connect(m_conn, hostName.constData(), user.constData(), password.constData(), nullptr,
                            port.toUInt(), nullptr, CLIENT_MULTI_STATEMENTS)) {
        m_error = QStringLiteral("cannot connect to the academy's database: ") + QString::fromUtf8(mysql_error(m_conn));
        qWarning("%s", qPrintable(m_error));
        return;
    }

    const QByteArray db = quotedIdentifier(m_name);
    const QByteArray client = quotedLiteral(clientUser);
    if (!run("CREATE DATABASE " + db + " CHARACTER SET euckr COLLATE euckr_korean_ci", nullptr)
        || mysql_select_db(m_conn, m_name.toUtf8().constData()) != 0) {
        // run() has already filled m_error if CREATE DATABASE failed, but a failed
        // mysql_select_db() has not, so its text is fetched here.
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(mysql_error(m_conn));
        return;
    }
    // As for the academy's own databases: the client account reads and
    // writes rows, nothing more.
    if (!run(schema, nullptr)
        || !run("GRANT SELECT, INSERT, UPDATE ON " + db + ".* TO " + client + "@'127.0.0.1', " + client
                    + "@'localhost'",
                nullptr))
        return;
    m_valid = true;
}

// IF EXISTS covers a constructor that stopped before creating the database. The drop needs the
// connection, so closing comes last.
TestDatabase::~TestDatabase()
{
    if (!m_conn)
        return;
    if (!m_name.isEmpty())
        run("DROP DATABASE IF EXISTS " + quotedIdentifier(m_name), nullptr);
    mysql_close(m_conn);
}

bool TestDatabase::exec(const QByteArray& sqlUtf8)
{
    return run(sqlUtf8, nullptr);
}

// Rows gathered before a later statement failed are thrown away, so an empty list means either no
// rows or a failure.
QList<QStringList> TestDatabase::rows(const QByteArray& sqlUtf8)
{
    QList<QStringList> out;
    if (!run(sqlUtf8, &out))
        out.clear();
    return out;
}

// Sends one text of one or more statements and reads every result. Only the first result set is
// copied to out, which may be null; later ones are fetched and freed. It returns false as soon as
// a statement fails, but those before it have already taken effect.
bool TestDatabase::run(const QByteArray& sql, QList<QStringList>* out)
{
    if (!m_conn) {
        qWarning("TestDatabase: no connection (%s)", qPrintable(m_error));
        return false;
    }
    bool ok = mysql_real_query(m_conn, sql.constData(), static_cast<unsigned long>(sql.size())) == 0;
    bool taken = false;
    // Every result of a multi-statement text must be read before the
    // connection takes the next command.
    while (ok) {
        MYSQL_RES* result = mysql_store_result(m_conn);
        if (result) {
            if (out && !taken) {
                const unsigned int columns = mysql_num_fields(result);
                while (MYSQL_ROW row = mysql_fetch_row(result)) {
                    const unsigned long* lengths = mysql_fetch_lengths(result);
                    QStringList values;
                    for (unsigned int i = 0; i < columns; ++i) {
                        // SQL NULL becomes a null QString, so isNull() tells it from an empty
                        // text.
                        if (!row[i])
                            values << QString();
                        else
                            values << QString::fromUtf8(row[i], static_cast<qsizetype>(lengths[i]));
                    }
                    out->append(values);
                }
                taken = true;
            }
            // No result and a field count of zero is normal for statements such as INSERT. No
            // result with columns expected means that fetching it failed.
            mysql_free_result(result);
        } else if (mysql_field_count(m_conn) != 0) {
            ok = false;
            break;
        }
        const int next = mysql_next_result(m_conn);
        // mysql_next_result() gives 0 when another result waits, -1 when there are no more and a
        // positive number on an error.
        if (next == -1)
            break;
        if (next > 0)
            ok = false;
    }
    if (!ok) {
        m_error = QString::fromUtf8(mysql_error(m_conn));
        qWarning("TestDatabase %s: %s\n  in: %s", qPrintable(m_name), qPrintable(m_error), sql.left(300).constData());
    }
    return ok;
}

namespace {

// As in quotedLiteral(), the backslash goes first: a"b is written as "a\"b".
QByteArray iniQuoted(const QString& value)
{
    QByteArray v = value.toUtf8();
    v.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + v + '"';
}

} // namespace

// Returns the folder's path, or an empty string on failure, possibly with some of the files
// already written. dbNameA goes into profileA and dbNameB into profileB.
QString writeInstallFolder(const QString& xdgDataHome, const QString& dbNameA, const QString& dbNameB)
{
    const char* required[] = {
        "ACADEMY_STATE",       "ACADEMY_DB_HOST",        "ACADEMY_DB_PORT",          "ACADEMY_DB_USER",
        "ACADEMY_DB_PASSWORD", "ACADEMY_FTP_PORT",       "ACADEMY_FTP_USER_A",       "ACADEMY_FTP_PASSWORD_A",
        "ACADEMY_FTP_USER_B",  "ACADEMY_FTP_PASSWORD_B", "ACADEMY_FTP_DEFAULT_USER", "ACADEMY_FTP_DEFAULT_PASSWORD",
        "ACADEMY_WEB_URL",
    };
    for (const char* name : required) {
        if (academyEnv(name).isEmpty())
            return QString();
    }

    const QString folder = QDir(xdgDataHome).filePath(QStringLiteral("merrowindstu"));
    if (!QDir().mkpath(folder)) {
        qWarning("writeInstallFolder: cannot create %s", qPrintable(folder));
        return QString();
    }

    // The text is put together in memory first, so that one write with one length check covers the
    // whole file.
    QByteArray ini;
    auto section = [&ini](const char* name) { ini += '[' + QByteArray(name) + "]\n"; };
    auto text = [&ini](const char* key, const QString& value) {
        ini += QByteArray(key) + '=' + iniQuoted(value) + '\n';
    };
    // Written without quotes and by way of toInt(), so a value that is no number ends up as 0.
    auto number = [&ini](const char* key, const QString& value) {
        ini += QByteArray(key) + '=' + QByteArray::number(value.toInt()) + '\n';
    };

    const QString web = qEnvironmentVariable("ACADEMY_WEB_URL");
    struct Profile {
        const char* group;
        QString db;
        const char* userEnv;
        const char* passwordEnv;
        const char* prefix;
    };
    const Profile profiles[] = {
        {"profileA", dbNameA, "ACADEMY_FTP_USER_A", "ACADEMY_FTP_PASSWORD_A", "/www/academy_"},
        {"profileB", dbNameB, "ACADEMY_FTP_USER_B", "ACADEMY_FTP_PASSWORD_B", "/public_html/academy_"},
    };
    for (const Profile& p : profiles) {
        section(p.group);
        text("db_host", qEnvironmentVariable("ACADEMY_DB_HOST"));
        number("db_port", qEnvironmentVariable("ACADEMY_DB_PORT"));
        text("db_user", qEnvironmentVariable("ACADEMY_DB_USER"));
        text("db_password", qEnvironmentVariable("ACADEMY_DB_PASSWORD"));
        text("db_name", p.db);
        // The database's TLS as tools/academy/db/start.sh set it up (ACADEMY_TLS).
        const QString dbTls = qEnvironmentVariable("ACADEMY_DB_TLS");
        // Both TLS keys are left out when the variable is unset, empty or "off".
        if (!dbTls.isEmpty() && dbTls != QLatin1String("off")) {
            text("db_tls", dbTls);
            text("db_tls_ca", qEnvironmentVariable("ACADEMY_DB_TLS_CA"));
        }
        text("ftp_host", QStringLiteral("127.0.0.1"));
        number("ftp_port", qEnvironmentVariable("ACADEMY_FTP_PORT"));
        text("ftp_user", qEnvironmentVariable(p.userEnv));
        text("ftp_password", qEnvironmentVariable(p.passwordEnv));
        text("remote_root_prefix", QString::fromLatin1(p.prefix));
        text("web_base_url", web);
        ini += '\n';
    }
    section("default_ftp");
    text("host", QStringLiteral("127.0.0.1"));
    number("port", qEnvironmentVariable("ACADEMY_FTP_PORT"));
    text("user", qEnvironmentVariable("ACADEMY_FTP_DEFAULT_USER"));
    text("password", qEnvironmentVariable("ACADEMY_FTP_DEFAULT_PASSWORD"));
    ini += '\n';
    section("web");
    text("default_base_url", web);
    ini += '\n';
    section("branches");
    const QStringList branches = {
        QStringLiteral("강남점"), QStringLiteral("분당점"), QStringLiteral("일산점"),
        QStringLiteral("목동점"), QStringLiteral("대치점"),
    };
    // Keys count from 1 while the list counts from 0: the first name is branch1, the fifth
    // branch5.
    for (int i = 0; i < branches.size(); ++i)
        text(QByteArray("branch" + QByteArray::number(i + 1)).constData(), branches[i]);
    ini += '\n';
    section("update");
    // The update values are optional: a missing one drops its key, while the section heading
    // stays.
    if (!qEnvironmentVariable("ACADEMY_UPDATE_PORT").isEmpty())
        number("port", qEnvironmentVariable("ACADEMY_UPDATE_PORT"));
    if (!qEnvironmentVariable("ACADEMY_UPDATE_MARKER").isEmpty())
        text("request_marker", qEnvironmentVariable("ACADEMY_UPDATE_MARKER"));
    if (!qEnvironmentVariable("ACADEMY_UPDATE_PUBLIC_KEY").isEmpty())
        text("public_key", qEnvironmentVariable("ACADEMY_UPDATE_PUBLIC_KEY"));
    ini += '\n';
    section("programs");
    text("volume", QStringLiteral("pavucontrol"));

    // The file holds passwords: owner-only before the first byte goes in.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(QDir(folder).filePath(QStringLiteral("deployment.ini")));
    // The permissions handed to open() apply only to a file it creates, so one left from an
    // earlier call is restricted here first.
    if (file.exists() && !file.setPermissions(ownerOnly)) {
        qWarning("writeInstallFolder: cannot restrict %s", qPrintable(file.fileName()));
        return QString();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || file.write(ini) != ini.size()) {
        qWarning("writeInstallFolder: cannot write %s", qPrintable(file.fileName()));
        return QString();
    }
    file.close();

    QFile domain(QDir(folder).filePath(QStringLiteral("update_domain")));
    // The address is nine characters long, with no line break after it; a shorter write counts as
    // a failure.
    if (!domain.open(QIODevice::WriteOnly | QIODevice::Truncate) || domain.write("127.0.0.1") != 9) {
        qWarning("writeInstallFolder: cannot write %s", qPrintable(domain.fileName()));
        return QString();
    }
    domain.close();

    const QDir pictures(QDir(qEnvironmentVariable("ACADEMY_STATE")).filePath("data/merrowindstu"));
    const QStringList names = pictures.entryList({QStringLiteral("level_*.bmp")}, QDir::Files);
    // Having no pictures is only warned about, whereas a picture that cannot be copied makes the
    // whole call fail.
    if (names.isEmpty())
        qWarning("writeInstallFolder: no level pictures in %s", qPrintable(pictures.path()));
    for (const QString& name : names) {
        const QString target = QDir(folder).filePath(name);
        // QFile::copy() refuses to overwrite, so a picture from an earlier call into the same
        // folder has to go first.
        QFile::remove(target);
        if (!QFile::copy(pictures.filePath(name), target)) {
            qWarning("writeInstallFolder: cannot copy %s", qPrintable(name));
            return QString();
        }
    }
    return folder;
}
