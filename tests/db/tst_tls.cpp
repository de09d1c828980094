// The database session's encryption against MariaDB servers of the test's
// own, one that speaks TLS with the academy's certificates (tools/academy/
// tls/certs.sh, changed between the cases with FLUSH SSL) and one that does
// not: the login's lookup over TLS, the refusals (a certificate for another
// name or from an unknown authority, a server without TLS, a man in the
// middle that strips the offer) with the person's message, and the bytes on
// the wire.

#include "academyfixture.h"
#include "fakes.h"
#include "portprocess.h"
#include "privatemariadb.h"

#include "app/coremessages.h"
#include "core/codepage.h"
#include "core/db/database.h"
#include "core/faillog.h"
#include "core/usecases/corethread.h"
#include "core/usecases/login.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// Runs the program's database layer in its TLS modes against two private servers started once for
// the whole run, and checks the outcome, the reported text and the recorded traffic. The
// certificate and the demand for secure transport are state of the running TLS server, so init
// puts both back before each case, and a case that needs others sets them before it connects. The
// tests move outwards: first the lookup called directly, then the same lookup run through the core
// with its dialog and log, then sessions through a recording proxy. TlsMode is declared to Qt's
// meta types because it travels in the data rows.
Q_DECLARE_METATYPE(TlsMode)

namespace {

// These values are searched for as raw bytes in the recorded traffic, so they must be unusual
// enough not to turn up by chance.
const QString kStudentId = QStringLiteral("kim-tls-student");
const QString kStudentPassword = QStringLiteral("pw-Stud3nt-5e1d");
const QString kStudentName = QStringLiteral("김보안학생");
const QByteArray kMarker = "statement-marker-9c41";

// A file that cannot be opened gives the same empty result as an empty one. A check that something
// is absent therefore needs a second one that anything was recorded, as sessionBytes makes with
// the sizes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Port 0 lets the system choose a free port. The probe stops listening when it is destroyed at the
// return, so a connection to that port finds no server.
quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The proxy of tests/support/mariadbproxy.py in front of a server, with its
// records in a folder of its own.
class Proxy {
public:
    Proxy(quint16 target, bool stripTls)
    {
        const QString script = QDir(qEnvironmentVariable("MW_SOURCE_DIR")).filePath("tests/support/mariadbproxy.py");
        QStringList args = {script,
                            QStringLiteral("--port-file"),
                            m_dir.filePath("port"),
                            QStringLiteral("--target-port"),
                            QString::number(target),
                            QStringLiteral("--record"),
                            m_dir.path()};
        if (stripTls)
            args << QStringLiteral("--strip-tls");
        // The script takes a port of its own and reports it through the file. The tests treat port
        // 0 as a failed start and then print error().
        m_port = startPortReportingServer(m_process, args, m_dir.filePath("port"), &m_error);
    }
    ~Proxy()
    {
        // Waits after the kill so that the process has let go of its records before m_dir deletes
        // the folder.
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // Once every connection taken is over: their number (-1: not over).
    int connectionsWhenOver()
    {
        int opened = -1;
        const bool over = QTest::qWaitFor(
            [&] {
                // Two open lines and one closed line mean that a connection is still running, so
                // the wait goes on. With no lines at all 0 equals 0 and the answer is 0 at once,
                // which is why callers also check the number.
                const QByteArray lines = fileBytes(m_dir.filePath("connections"));
                opened = int(lines.count("open\n"));
                return opened == int(lines.count("closed\n"));
            },
            30000);
        return over ? opened : -1;
    }
    QByteArray fromClient() const { return fileBytes(m_dir.filePath("client.bin")); }
    QByteArray fromServer() const { return fileBytes(m_dir.filePath("server.bin")); }

private:
    // Declared before the process, so it is destroyed after it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace

class TstTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lookupOverTheSession_data();
    void lookupOverTheSession();
    void refusalIsTold_data();
    void refusalIsTold();
    void strippedOffer_data();
    void strippedOffer();
    void sessionBytes_data();
    void sessionBytes();

private:
    void useCertificate(const QString& name);
    void requireSecureTransport(bool on);
    // The port is passed apart from the server, so that a proxy's port can be combined with the
    // server's own user, password and database name.
    static void point(Database& db, const PrivateMariaDb& server, quint16 port, TlsMode mode, const QString& caFile);
    QString serverName(quint16 port) const { return QStringLiteral("127.0.0.1:") + QString::number(port); }

    // The TLS server reads its certificates from this folder, so it stands before the servers and
    // is removed after they are gone.
    QTemporaryDir m_certs;
    std::unique_ptr<PrivateMariaDb> m_tls;
    std::unique_ptr<PrivateMariaDb> m_plain;
};

void TstTls::initTestCase()
{
    QVERIFY(m_certs.isValid());
    QProcess certs;
    // Shows the script's output in the test's own, where a failure to make the certificates can be
    // read.
    certs.setProcessChannelMode(QProcess::ForwardedChannels);
    certs.start(QStringLiteral("bash"),
                {QDir(qEnvironmentVariable("MW_SOURCE_DIR")).filePath("tools/academy/tls/certs.sh"), m_certs.path()});
    QVERIFY(certs.waitForFinished(120000) && certs.exitCode() == 0);
    // The server reads its certificate from current.*, which the cases change.
    useCertificate(QStringLiteral("server"));
    // The server is given fixed paths. Replacing the files behind them changes the certificate
    // without a restart.
    m_tls = std::make_unique<PrivateMariaDb>(
        QStringList{QStringLiteral("--ssl-cert=") + m_certs.filePath("current.pem"),
                    QStringLiteral("--ssl-key=") + m_certs.filePath("current.key"),
                    QStringLiteral("--ssl-ca=") + m_certs.filePath("ca.pem")});
    QVERIFY2(m_tls->isValid(), qPrintable(m_tls->error()));
    m_plain = std::make_unique<PrivateMariaDb>();
    QVERIFY2(m_plain->isValid(), qPrintable(m_plain->error()));
    // The member's level 3 is the m_no of the row inserted just before it, and its academy '1' is
    // the one the lookups pass. Both servers get the same student, so a result differs only
    // through the connection.
    const QByteArray student = "insert into config_stu_level (m_no, m_img) values (3, '3');"
                               "insert into members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name,"
                               " m_ftp) values (12, '1', '"
        + kStudentId.toUtf8() + "', '" + kStudentPassword.toUtf8() + "', 1, 3, '" + kStudentName.toUtf8() + "', '1')";
    QVERIFY(m_tls->exec(student));
    QVERIFY(m_plain->exec(student));
}

void TstTls::init()
{
    qputenv("MW_SECOND_MS", "10");
    // A case may have left another certificate or switched the demand for secure transport off,
    // and the servers are shared by all cases.
    useCertificate(QStringLiteral("server"));
    requireSecureTransport(true);
}

void TstTls::cleanup()
{
    // Qt Test calls this after each row, failed ones too. If the variable stayed set, the row that
    // expects the system's store not to know the academy's CA would find it there.
    qunsetenv("SSL_CERT_FILE");
}

void TstTls::useCertificate(const QString& name)
{
    for (const char* ext : {".pem", ".key"}) {
        const QString target = m_certs.filePath(QStringLiteral("current") + QLatin1String(ext));
        // QFile::copy does not overwrite, so the old file has to go first. The result is ignored
        // because the first call finds none.
        QFile::remove(target);
        QVERIFY(QFile::copy(m_certs.filePath(name + QLatin1String(ext)), target));
    }
    // On the first call there is no server yet, and it reads the files when it starts. Afterwards
    // the running server has to be told to load them again.
    if (m_tls)
        QVERIFY(m_tls->exec("FLUSH SSL"));
}

void TstTls::requireSecureTransport(bool on)
{
    QVERIFY(m_tls->exec(QByteArray("SET GLOBAL require_secure_transport=") + (on ? "ON" : "OFF")));
}

void TstTls::point(Database& db, const PrivateMariaDb& server, quint16 port, TlsMode mode, const QString& caFile)
{
    db.connection.setServer({QStringLiteral("127.0.0.1"), int(port), server.clientUser(), server.clientPassword(),
                             server.name(), TlsSettings{mode, caFile}});
}

void TstTls::lookupOverTheSession_data()
{
    QTest::addColumn<bool>("plainServer");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<QString>("ca");       // academy, none, missing, system (none, the store holding ca.pem)
    QTest::addColumn<QString>("expected"); // tls, clear, or the library's reason of the refusal
    // Parts of the client library's messages; the test looks for them inside lastError() and does
    // not compare the whole text.
    const QString noOffer = QStringLiteral("SSL is required, but the server does not support it");
    const QString badName = QStringLiteral("Validation of SSL server certificate failed");
    const QString badIssuer = QStringLiteral("unable to get local issuer certificate");
    QTest::newRow("required, the academy's CA") << false << "server" << TlsMode::Required << "academy"
                                                << "tls";
    QTest::newRow("required, the system's store") << false << "server" << TlsMode::Required << "system"
                                                  << "tls";
    QTest::newRow("on, the academy's CA") << false << "server" << TlsMode::On << "academy"
                                          << "tls";
    // The one situation in this table where On and Required part: without an offer of TLS, On
    // continues in the clear, while Required refuses.
    QTest::newRow("on, a server without TLS") << true << "server" << TlsMode::On << "academy"
                                              << "clear";
    QTest::newRow("off, a server without TLS") << true << "server" << TlsMode::Off << "none"
                                               << "clear";
    QTest::newRow("required, a certificate for another name")
        << false << "wrong-name" << TlsMode::Required << "academy" << badName;
    // On does not relax the check of a certificate: once the server offers TLS, a wrong name or an
    // unknown CA is refused as under Required, with no retreat to a clear session.
    QTest::newRow("on, a certificate for another name") << false << "wrong-name" << TlsMode::On << "academy" << badName;
    QTest::newRow("required, an unknown CA") << false << "unknown-ca" << TlsMode::Required << "academy" << badIssuer;
    QTest::newRow("on, an unknown CA") << false << "unknown-ca" << TlsMode::On << "academy" << badIssuer;
    QTest::newRow("required, the academy's CA not in the system's store")
        << false << "server" << TlsMode::Required << "none"
        << "self-signed certificate in certificate chain";
    QTest::newRow("required, a server without TLS") << true << "server" << TlsMode::Required << "academy" << noOffer;
    // A missing file is an error of its own. Falling back to the system's store would give the
    // self-signed reason of the row for that store instead.
    QTest::newRow("required, a CA file that is not there") << false << "server" << TlsMode::Required << "missing"
                                                           << "TLS/SSL error";
}

// The login's lookup, as the login window runs it; then the session's own
// word on its cipher.
void TstTls::lookupOverTheSession()
{
    QFETCH(bool, plainServer);
    QFETCH(QString, certificate);
    QFETCH(TlsMode, mode);
    QFETCH(QString, ca);
    QFETCH(QString, expected);
    useCertificate(certificate);
    // Stays empty for none and system, which leaves the choice to the system's store. For system,
    // OpenSSL finds ca.pem as that store through the environment variable, which must be set
    // before the connection is made.
    QString caFile;
    if (ca == QLatin1String("academy"))
        caFile = m_certs.filePath("ca.pem");
    else if (ca == QLatin1String("missing"))
        caFile = m_certs.filePath("nothing-here.pem");
    else if (ca == QLatin1String("system"))
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_certs.filePath("ca.pem")));

    Database db;
    QSignalSpy gaveUp(&db, &Database::gaveUp);
    const PrivateMariaDb& server = plainServer ? *m_plain : *m_tls;
    point(db, server, server.port(), mode, caFile);
    const quint16 port = server.port();
    const usecases::StudentLookup lookup = usecases::lookUpStudent(db, QStringLiteral("1"), kStudentId,
                                                                   kStudentPassword);
    // The expected column has two uses: tls and clear name a session that opens, and any other
    // text is the reason of a refusal.
    if (expected != QLatin1String("tls") && expected != QLatin1String("clear")) {
        QCOMPARE(int(lookup.result), int(usecases::StudentLookup::Result::Failed));
        // The signal comes once for the whole lookup, not once for each attempt.
        QCOMPARE(gaveUp.count(), 1);
        QVERIFY(db.lastConnectRefusedTls());
        QVERIFY2(db.lastError().startsWith(QStringLiteral("TLS with %1 refused: ").arg(serverName(port))),
                 qPrintable(db.lastError()));
        QVERIFY2(db.lastError().contains(expected), qPrintable(db.lastError()));
        return;
    }
    QCOMPARE(int(lookup.result), int(usecases::StudentLookup::Result::Found));
    QCOMPARE(lookup.student.name, kStudentName);
    QVERIFY(gaveUp.isEmpty());
    // Declared outside the try because the rows are checked after it. select reports errors by
    // throwing, and the catch turns them into a failed case with the text.
    DbConnection::Result status;
    try {
        status = db.connection.select(QStringLiteral("show session status like 'Ssl_cipher'"));
    } catch (const DbError& e) {
        QFAIL(e.what());
    }
    QCOMPARE(status.rows.size(), 1);
    // The row holds the variable's name and then its value, which is empty in a session without
    // encryption. Success alone would not tell, since On can open either kind.
    QCOMPARE(status.rows.at(0).value(1).isEmpty(), expected == QLatin1String("clear"));
}

void TstTls::refusalIsTold_data()
{
    QTest::addColumn<QString>("server"); // tls (with the wrong name), plain, dead
    QTest::addColumn<bool>("tlsMessage");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a certificate for another name") << "tls" << true << "Validation of SSL server certificate failed";
    QTest::newRow("a server without TLS") << "plain" << true << "SSL is required, but the server does not support it";
    // The library's text quotes the host, and the log empties what is quoted.
    QTest::newRow("no server") << "dead" << false << "DB connect failed 5 times: Can'";
}

// Through the core, as the windows use it: one message after the five
// attempts, the TLS refusal's naming the server; the library's reason in the
// failure log, never the password.
void TstTls::refusalIsTold()
{
    QFETCH(QString, server);
    QFETCH(bool, tlsMessage);
    QFETCH(QString, logged);
    // Matters to the tls row only; the other two never see this certificate.
    useCertificate(QStringLiteral("wrong-name"));
    academyfixture::TestHome home;
    FakeDialogs dialogs;
    CoreThread core;
    coremessages::speakFor(core);
    // For dead this is still the TLS server, but it lends only its login data; the port below
    // belongs to nobody.
    const PrivateMariaDb& db = server == QLatin1String("plain") ? *m_plain : *m_tls;
    const quint16 port = server == QLatin1String("dead") ? deadPort() : db.port();
    core.setDatabaseServer({QStringLiteral("127.0.0.1"), int(port), db.clientUser(), db.clientPassword(), db.name(),
                            TlsSettings{TlsMode::Required, m_certs.filePath("ca.pem")}});
    // Empty until the callback has run, which tells "not answered yet" from any result.
    std::optional<int> result;
    QObject receiver;
    core.run(
        &receiver,
        [](Database& d) {
            return std::optional<int>(
                int(usecases::lookUpStudent(d, QStringLiteral("1"), kStudentId, kStudentPassword).result));
        },
        [&](std::optional<int> r) { result = r; });
    // Processes events while it waits, so that the callback can arrive. The limit is generous
    // because the core gives up only after five attempts.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    QCOMPARE(*result, int(usecases::StudentLookup::Result::Failed));
    const QString expected = tlsMessage ? coremessages::tlsRefusedText(QStringLiteral("DB"), serverName(port))
                                        : QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요.");
    // Compares the whole list, so a second dialog would fail the case as well as a wrong text.
    QCOMPARE(dialogs.texts(), QStringList{expected});
    QVERIFY(expected.contains(serverName(port)) == tlsMessage);
    const QString log = QString::fromUtf8(fileBytes(faillog::path()));
    QVERIFY2(log.contains(logged), qPrintable(log));
    // Means something only because the check before it has shown that the log was written and
    // read.
    QVERIFY(!log.contains(db.clientPassword()));
}

void TstTls::strippedOffer_data()
{
    QTest::addColumn<TlsMode>("mode");
    QTest::newRow("required: refused, nothing sent") << TlsMode::Required;
    QTest::newRow("on: in the clear, as on allows") << TlsMode::On;
}

// A man in the middle clears CLIENT_SSL in the server's greeting. Under
// Required the client sends nothing at all: no login, no scramble of the
// password; under On it logs in in the clear (the proxy sees the user's name).
void TstTls::strippedOffer()
{
    QFETCH(TlsMode, mode);
    // Otherwise the server would turn away the clear login that the On row expects to succeed.
    requireSecureTransport(false);
    Proxy proxy(m_tls->port(), true);
    QVERIFY2(proxy.port() != 0, qPrintable(proxy.error()));
    Database db;
    point(db, *m_tls, proxy.port(), mode, m_certs.filePath("ca.pem"));
    const bool opened = db.tryOpen();
    // Ends the client's side, so that the proxy can note the connection as closed and the wait
    // below can finish.
    db.connection.close();
    QVERIFY(proxy.connectionsWhenOver() >= 1);
    // Shows that the greeting passed through. An empty record from the client then means that it
    // chose to stay silent, not that nothing was connected.
    QVERIFY(proxy.fromServer().size() > 0);
    if (mode == TlsMode::Required) {
        QVERIFY(!opened);
        QVERIFY(db.lastConnectRefusedTls());
        QVERIFY2(db.lastError().contains(QStringLiteral("SSL is required, but the server does not support it")),
                 qPrintable(db.lastError()));
        QCOMPARE(proxy.fromClient(), QByteArray());
    } else {
        QVERIFY2(opened, qPrintable(db.lastError()));
        QVERIFY(proxy.fromClient().contains(m_tls->clientUser().toUtf8()));
    }
}

void TstTls::sessionBytes_data()
{
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<bool>("inTheClear");
    QTest::newRow("required") << TlsMode::Required << false;
    // The same searches must all succeed here. Without this row, a proxy that recorded the wrong
    // bytes would make the TLS row pass.
    QTest::newRow("off, the capture's own check") << TlsMode::Off << true;
}

// The login's lookup and a statement through a proxy that records both
// directions: under TLS neither the account, the student's id and password,
// the statement nor its answer crosses in the clear. The database password
// never does (the server gets a scramble of it).
void TstTls::sessionBytes()
{
    QFETCH(TlsMode, mode);
    QFETCH(bool, inTheClear);
    // With Off the server has to accept a session in the clear.
    requireSecureTransport(mode == TlsMode::Required);
    Proxy proxy(m_tls->port(), false);
    QVERIFY2(proxy.port() != 0, qPrintable(proxy.error()));
    Database db;
    point(db, *m_tls, proxy.port(), mode, m_certs.filePath("ca.pem"));
    const usecases::StudentLookup lookup = usecases::lookUpStudent(db, QStringLiteral("1"), kStudentId,
                                                                   kStudentPassword);
    QCOMPARE(int(lookup.result), int(usecases::StudentLookup::Result::Found));
    try {
        // The server sends the selected text back, so one marker serves for both directions: the
        // statement in what was sent, the answer in what was received.
        QCOMPARE(db.connection.select(QStringLiteral("select '%1'").arg(QLatin1String(kMarker))).rows.size(), 1);
    } catch (const DbError& e) {
        QFAIL(e.what());
    }
    db.connection.close();
    // The lookup and the select take two connections between them. Waiting for both to end also
    // makes sure that the records are complete before they are read.
    QCOMPARE(proxy.connectionsWhenOver(), 2);

    const QByteArray sent = proxy.fromClient();
    const QByteArray received = proxy.fromServer();
    QVERIFY(sent.size() > 0 && received.size() > 0);
    QByteArray nameEucKr; // as the session's euckr carries it
    // The search needs the name's bytes in the session's encoding; its UTF-8 form would not be
    // found even in clear traffic.
    QVERIFY(euckr::encodeExactly(kStudentName, nameEucKr));
    const QList<QPair<const char*, bool>> seen = {
        {"the account's name", sent.contains(m_tls->clientUser().toUtf8())},
        {"the student's id", sent.contains(kStudentId.toUtf8())},
        {"the student's password", sent.contains(kStudentPassword.toUtf8())},
        {"the statement", sent.contains(kMarker)},
        {"the student's name in the answer", received.contains(nameEucKr)},
        {"the statement's answer", received.contains(kMarker)},
    };
    // All six must agree with the mode: none found under Required, every one found under Off. The
    // label tells which one did not.
    for (const auto& [what, found] : seen)
        QVERIFY2(found == inTheClear, what);
    // Kept out of the list because it must be absent in both modes, also where everything else is
    // readable.
    const QByteArray password = m_tls->clientPassword().toUtf8();
    QVERIFY(!sent.contains(password) && !received.contains(password));
}

QTEST_MAIN(TstTls)
#include "tst_tls.moc"
