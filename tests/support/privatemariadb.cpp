/*
 * Installs an empty data directory, runs mariadbd on it and drives it through one root connection
 * over the server's Unix socket. The constructor goes through folder, install, server start,
 * schema and client account, and stops at the first step that fails. start() is shared by the
 * constructor and startAgain(): it ends with the root handle m_root connected, and run() sends SQL
 * text through that handle and reads its results. kill() closes the handle and ends the process
 * but leaves data folder and port number, which startAgain() builds on.
 */
#include "privatemariadb.h"

#include <QThread>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <mysql.h>

#ifdef Q_OS_LINUX
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

// Listening on port 0 lets the system choose; the probe closes on return, so the number is free
// again for mariadbd. 0 when not even the probe could listen.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

// The server runs as whoever runs the tests; only root may name another user.
static QString ownUser()
{
#ifdef Q_OS_LINUX
    // getpwuid() gives null for a user id without a passwd entry; the name then falls back to
    // root.
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    return QStringLiteral("root");
}

// An early return leaves m_valid false, so isValid() has to be asked before the server is used.
PrivateMariaDb::PrivateMariaDb(const QStringList& serverOptions, const QStringList& launcher)
    : m_serverOptions(serverOptions), m_launcher(launcher)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Temporary files in a folder of the server's own (servers side by side
    // in the shared /tmp have been seen to lose theirs).
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("mariadb-install-db"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + m_dir.filePath("data"),
                   QStringLiteral("--tmpdir=") + m_dir.filePath("tmp"), QStringLiteral("--user=") + ownUser(),
                   QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")});
    // waitForFinished() is also false when the program could not be started at all, a case that
    // exit status and code alone would not show.
    if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        m_error = QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll());
        return;
    }
    // Another program may take the free port between the probe and the bind.
    for (int attempt = 0; attempt < 5 && !m_valid; ++attempt)
        m_valid = start(false);
    if (!m_valid)
        return;
    // In the loop above m_valid meant only that the server is up. It goes back to false until the
    // database, schema and account exist too.
    m_valid = false;

    // At most 16 hexadecimal digits, so the password can stand between the quotes of CREATE USER
    // without escaping.
    m_clientPassword = QString::number(QRandomGenerator::system()->generate64(), 16);
    QFile schema(QDir(qEnvironmentVariable("MW_SOURCE_DIR")).filePath("tools/academy/db/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + schema.fileName() + QStringLiteral(" (MW_SOURCE_DIR)");
        return;
    }
    const QByteArray db = name().toLatin1();
    const QByteArray user = clientUser().toLatin1();
    const QByteArray password = m_clientPassword.toLatin1();
    // The order matters: the schema text runs in the database selected just before it, so that
    // must have been created first. The && chain ends at the first failure.
    if (!run("CREATE DATABASE " + db + " CHARACTER SET euckr COLLATE euckr_korean_ci", nullptr)
        || mysql_select_db(m_root, db.constData()) != 0 || !run(schema.readAll(), nullptr)
        || !run("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY '" + password
                    + "';"
                      "GRANT SELECT, INSERT, UPDATE ON "
                    + db + ".* TO '" + user + "'@'127.0.0.1'",
                nullptr))
        return;
    m_valid = true;
}

bool PrivateMariaDb::start(bool samePort)
{
    // Each attempt of the constructor draws a new port; a restart keeps m_port, so clients find
    // the server where it was.
    if (!samePort)
        m_port = freePort();
    const QStringList& serverOptions = m_serverOptions;
    const QStringList& launcher = m_launcher;
    // Unix socket paths are limited to about 108 bytes; the short folder name under /tmp keeps
    // this one far below that.
    const QString socket = m_dir.filePath("sock");
    QStringList args = {QStringLiteral("--no-defaults"),
                        QStringLiteral("--datadir=") + m_dir.filePath("data"),
                        QStringLiteral("--tmpdir=") + m_dir.filePath("tmp"),
                        QStringLiteral("--socket=") + socket,
                        QStringLiteral("--port=") + QString::number(m_port),
                        QStringLiteral("--bind-address=127.0.0.1"),
                        QStringLiteral("--user=") + ownUser(),
                        QStringLiteral("--character-set-server=euckr"),
                        QStringLiteral("--collation-server=euckr_korean_ci"),
                        QStringLiteral("--skip-name-resolve"),
                        QStringLiteral("--skip-log-bin"),
                        QStringLiteral("--innodb-buffer-pool-size=32M")};
    // Appended last, because the server takes the last value of an option given twice.
    args += serverOptions;
    // The log goes to stderr; merged, it arrives in the readAll() calls below.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
    // A test that crashes (or is killed by ctest's limit) takes its server along.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    if (launcher.isEmpty())
        m_server.start(QStringLiteral("mariadbd"), args);
    else
        m_server.start(launcher.first(), launcher.mid(1) + QStringList{QStringLiteral("mariadbd")} + args);
    if (!m_server.waitForStarted(30000)) {
        m_error = QStringLiteral("mariadbd does not start: ") + m_server.errorString();
        return false;
    }
    // The server says when it takes connections; its log is our signal.
    QByteArray log;
    const QDeadlineTimer deadline(120000);
    // The log is gathered whole, since the phrase may be split over two reads. A server that exits
    // early, as on a port already taken, ends the wait at once instead of using up the 120 s.
    while (!log.contains("ready for connections")) {
        if (m_server.state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("mariadbd did not come up: ") + QString::fromLocal8Bit(log.right(2000));
            m_server.kill();
            m_server.waitForFinished(30000);
            return false;
        }
        m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        log += m_server.readAll();
    }
    // utf8mb4 matches the fromUtf8() decoding in run(), whatever character set the server has.
    // CLIENT_MULTI_STATEMENTS lets one call carry several statements, as the schema and the CREATE
    // USER with its GRANT do.
    m_root = mysql_init(nullptr);
    mysql_options(m_root, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray socketPath = QFile::encodeName(socket);
    if (!mysql_real_connect(m_root, nullptr, "root", "", nullptr, 0, socketPath.constData(), CLIENT_MULTI_STATEMENTS)) {
        m_error = QStringLiteral("cannot connect as root: ") + QString::fromUtf8(mysql_error(m_root));
        mysql_close(m_root);
        m_root = nullptr;
        m_server.kill();
        m_server.waitForFinished(30000);
        return false;
    }
    // A Galera node takes connections before it takes statements: it is
    // ready once it says so.
    QList<QStringList> wsrep;
    // When the query fails or gives anything but 1, the server counts as a plain one and the wait
    // is skipped. value() gives an empty string for a missing row or column.
    if (run("SELECT @@global.wsrep_on", &wsrep) && wsrep.value(0).value(0) == QLatin1String("1")) {
        for (QDeadlineTimer ready(60000);;) {
            QList<QStringList> status;
            // SHOW STATUS gives name and value, so a ready node answers {"wsrep_ready", "ON"} and
            // column 1 is compared.
            if (run("SHOW GLOBAL STATUS LIKE 'wsrep_ready'", &status)
                && status.value(0).value(1) == QLatin1String("ON"))
                break;
            if (ready.hasExpired()) {
                m_error = QStringLiteral("the Galera node did not become ready");
                mysql_close(m_root);
                m_root = nullptr;
                m_server.kill();
                m_server.waitForFinished(30000);
                return false;
            }
            QThread::msleep(50);
        }
    }
    return true;
}

// SIGTERM allows an orderly shutdown, with SIGKILL after 60 s. m_dir is declared before m_server
// and so is destroyed after it: the data folder goes once the process has been dealt with.
PrivateMariaDb::~PrivateMariaDb()
{
    if (m_root)
        mysql_close(m_root);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(60000)) {
            m_server.kill();
            m_server.waitForFinished(30000);
        }
    }
}

bool PrivateMariaDb::kill()
{
    // With m_root null, exec() and rows() fail at once until startAgain() has connected again.
    if (m_root) {
        mysql_close(m_root);
        m_root = nullptr;
    }
    m_valid = false;
    m_server.kill();
    if (!m_server.waitForFinished(30000)) {
        m_error = QStringLiteral("mariadbd does not end on SIGKILL");
        return false;
    }
    return true;
}

bool PrivateMariaDb::startAgain()
{
    if (m_server.state() != QProcess::NotRunning && !kill())
        return false;
    const QByteArray db = name().toLatin1();
    // The new connection has no default database, so name() is selected again before the object
    // counts as valid.
    m_valid = start(true) && mysql_select_db(m_root, db.constData()) == 0;
    if (!m_valid && m_root)
        m_error = QStringLiteral("cannot use the database again: ") + QString::fromUtf8(mysql_error(m_root));
    return m_valid;
}

bool PrivateMariaDb::exec(const QByteArray& sqlUtf8)
{
    return run(sqlUtf8, nullptr);
}

// An error gives an empty list, just as a query without rows does; rows read before a later
// statement failed are dropped.
QList<QStringList> PrivateMariaDb::rows(const QByteArray& sqlUtf8)
{
    QList<QStringList> out;
    if (!run(sqlUtf8, &out))
        out.clear();
    return out;
}

// Only the first result set is kept: "SET @a=1; SELECT 1; SELECT 2" yields the single row {"1"}.
// Statements ahead of a failing one have already run.
bool PrivateMariaDb::run(const QByteArray& sql, QList<QStringList>* out)
{
    if (!m_root)
        return false;
    bool ok = mysql_real_query(m_root, sql.constData(), static_cast<unsigned long>(sql.size())) == 0;
    bool taken = false;
    // Every result of a multi-statement text is read before the next command.
    while (ok) {
        if (MYSQL_RES* result = mysql_store_result(m_root)) {
            const unsigned int columns = mysql_num_fields(result);
            while (MYSQL_ROW row = mysql_fetch_row(result)) {
                if (!out || taken)
                    continue;
                // The lengths keep values with embedded NULs whole; they hold for the current row
                // only.
                const unsigned long* lengths = mysql_fetch_lengths(result);
                QStringList values;
                for (unsigned int i = 0; i < columns; ++i)
                    values << (row[i] ? QString::fromUtf8(row[i], qsizetype(lengths[i])) : QString());
                out->append(values);
            }
            taken = true;
            // No result but a nonzero field count means that a result set was due and could not be
            // read; zero is a statement that returns none, such as INSERT.
            mysql_free_result(result);
        } else if (mysql_field_count(m_root) != 0) {
            ok = false;
            break;
        }
        // 0 means another result follows, -1 that there is none, and a positive value that the
        // next statement failed.
        const int next = mysql_next_result(m_root);
        if (next == -1)
            break;
        if (next > 0)
            ok = false;
    }
    if (!ok) {
        m_error = QString::fromUtf8(mysql_error(m_root));
        qWarning("PrivateMariaDb: %s\n  in: %s", qPrintable(m_error), sql.left(300).constData());
    }
    return ok;
}
