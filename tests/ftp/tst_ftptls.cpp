// The FTP client's TLS against Debian's vsftpd (the session of the control
// connection required on every data connection) and the local academy's
// plain server, with a man in the middle that records what the client sends
// and, stripping, takes the offer of TLS away.

#include "core/ftp/ftpclient.h"
#include "ftpproxy.h"
#include "ftptestserver.h"
#include "testdata.h"
#include "vsftpdserver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <optional>

namespace {

using testdata::sampleBytes;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::optional<FtpError> raised(const std::function<void()>& op)
{
    try {
        op();
    } catch (const FtpError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class FtpTlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void transfers_data();
    void transfers();
    void connects_data();
    void connects();
    void withoutModule_data();
    void withoutModule();

private:
    QString cert(const QString& name) const { return m_certs.filePath(name); }
    // The vsftpd of a kind, started at its first use: "required" (TLS
    // required, the academy's certificate), "optional" (TLS offered),
    // "wrong-name", "unknown-ca" (both required, with those certificates).
    VsftpdServer& vsftpd(const QString& kind);

    QTemporaryDir m_certs;
    std::map<QString, std::unique_ptr<VsftpdServer>> m_servers;
};

void FtpTlsTest::initTestCase()
{
    const QString why = VsftpdServer::unusable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_certs.isValid());
    const int made = QProcess::execute(
        QStringLiteral("bash"),
        {qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tools/academy/tls/certs.sh"), m_certs.path()});
    QCOMPARE(made, 0);
}

VsftpdServer& FtpTlsTest::vsftpd(const QString& kind)
{
    auto& server = m_servers[kind];
    if (!server) {
        server = std::make_unique<VsftpdServer>();
        const QString name = kind == QLatin1String("wrong-name") || kind == QLatin1String("unknown-ca")
            ? kind
            : QStringLiteral("server");
        VsftpdServer::Tls tls{cert(name + QStringLiteral(".pem")), cert(name + QStringLiteral(".key")),
                              kind != QLatin1String("optional")};
        if (kind == QLatin1String("plain"))
            tls = {}; // no TLS at all: AUTH is answered 530

        if (!server->start(tls))
            qFatal("vsftpd (%s) did not start: %s", qPrintable(kind), qPrintable(server->error()));
    }
    return *server;
}

void FtpTlsTest::transfers_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

// Store, list and retrieve over TLS with TLS required by both sides, twice
// on one connection: every data connection takes up the control
// connection's session, or vsftpd would refuse it.
void FtpTlsTest::transfers()
{
    QFETCH(bool, passive);
    VsftpdServer& server = vsftpd(QStringLiteral("required"));
    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUser(server.user());
    client.setPassword(server.password());
    client.setPassive(passive);
    client.setTls({TlsMode::Required, cert(QStringLiteral("ca.pem"))});

    QTemporaryDir local;
    const QByteArray bytes = sampleBytes(3 * 512 * 1024 + 77);
    const QString source = local.filePath(QStringLiteral("source.bin"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString remote = passive ? QStringLiteral("up-passive.bin") : QStringLiteral("up-active.bin");

    const auto error = raised([&] {
        client.connectToServer();
        QVERIFY(client.isEncrypted());
        client.setBinary();
        for (int round = 0; round < 2; ++round) {
            client.store(source, remote);
            QCOMPARE(readFile(server.path(remote)), bytes);
            QCOMPARE(client.size(remote), qint64(bytes.size()));
            QVERIFY2(client.list().join('\n').contains(remote), qPrintable(client.list().join('\n')));
            const QString target = local.filePath(QStringLiteral("down-%1.bin").arg(round));
            client.retrieve(remote, target, false);
            QCOMPARE(readFile(target), bytes);
        }
        client.quit();
    });
    QVERIFY2(!error, error ? error->what() : "");
}

void FtpTlsTest::connects_data()
{
    // a vsftpd kind (required, optional, plain, wrong-name, unknown-ca), or
    // "academy" (plain pyftpdlib)
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("strip"); // the man in the middle answers AUTH with 500
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caFile");  // a file of the test's certificates
    QTest::addColumn<QString>("outcome"); // tls, plain, insecure, refused
    const int off = int(TlsMode::Off), on = int(TlsMode::On), required = int(TlsMode::Required);
    const QString ca = QStringLiteral("ca.pem");
    QTest::newRow("required, trusted") << "required" << false << required << ca << "tls";
    QTest::newRow("on, trusted") << "required" << false << on << ca << "tls";
    QTest::newRow("on, server without TLS") << "academy" << false << on << ca << "plain";
    QTest::newRow("required, server without TLS") << "academy" << false << required << ca << "insecure";
    QTest::newRow("on, vsftpd without TLS") << "plain" << false << on << ca << "plain";
    QTest::newRow("required, vsftpd without TLS") << "plain" << false << required << ca << "insecure";
    QTest::newRow("required, offer stripped") << "required" << true << required << ca << "insecure";
    QTest::newRow("on, offer stripped") << "optional" << true << on << ca << "plain";
    QTest::newRow("required, wrong name") << "wrong-name" << false << required << ca << "insecure";
    QTest::newRow("on, wrong name") << "wrong-name" << false << on << ca << "insecure";
    QTest::newRow("required, unknown authority") << "unknown-ca" << false << required << ca << "insecure";
    QTest::newRow("on, unknown authority") << "unknown-ca" << false << on << ca << "insecure";
    QTest::newRow("required, authority file missing") << "required" << false << required << "missing.pem"
                                                      << "insecure";
    QTest::newRow("off, server requires TLS") << "required" << false << off << ca << "refused";
}

// What a connect does in each mode against each server, through a man in
// the middle that records every byte the client sends: the user's name and
// password cross in the clear only where the mode allows plain FTP and the
// server (or the man in the middle) offers nothing else.
void FtpTlsTest::connects()
{
    QFETCH(QString, server);
    QFETCH(bool, strip);
    QFETCH(int, mode);
    QFETCH(QString, caFile);
    QFETCH(QString, outcome);

    FtpTestServer academy;
    quint16 port = 0;
    QString user;
    QString password;
    if (server == QLatin1String("academy")) {
        QVERIFY2(academy.start(), qPrintable(academy.error()));
        port = academy.port();
        user = FtpTestServer::User;
        password = FtpTestServer::Password;
    } else {
        VsftpdServer& v = vsftpd(server);
        port = v.port();
        user = v.user();
        password = v.password();
    }
    FtpProxy proxy;
    QVERIFY2(proxy.start(port, strip), qPrintable(proxy.error()));

    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(proxy.port());
    client.setUser(user);
    client.setPassword(password);
    client.setTls({TlsMode(mode), cert(caFile)});
    const auto error = raised([&] {
        client.connectToServer();
        client.setBinary();
        client.list();
        client.quit();
    });

    const QByteArray sent = proxy.recorded();
    const bool inClear = sent.contains(("USER " + user).toUtf8()) || sent.contains(password.toUtf8());
    if (outcome == QLatin1String("tls") || outcome == QLatin1String("plain")) {
        QVERIFY2(!error, error ? error->what() : "");
        QCOMPARE(inClear, outcome == QLatin1String("plain"));
    } else {
        QVERIFY(error);
        QCOMPARE(error->isInsecure(), outcome == QLatin1String("insecure"));
        QVERIFY(!client.isConnected());
        if (outcome == QLatin1String("insecure")) {
            // Refused before the user's name: nothing of the login crossed.
            QVERIFY2(!sent.contains("USER") && !sent.contains("PASS"), sent.constData());
            QVERIFY2(error->text().contains(QLatin1String("127.0.0.1")) || error->text().contains(caFile),
                     error->what());
        }
    }
    QVERIFY2(!sent.contains(password.toUtf8()) || outcome == QLatin1String("plain")
                 || outcome == QLatin1String("refused"),
             "the password crossed in the clear");
}

void FtpTlsTest::withoutModule_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("required") << int(TlsMode::Required);
    QTest::newRow("on") << int(TlsMode::On);
}

// The TLS module out of reach (ftp_tls_without_module runs this with the
// build's lib/ folder covered by an empty one, in a mount namespace of its
// own): a server that offers TLS is refused as insecure, in either mode,
// with the module's file named, before anything of the login crosses; the
// session is never made in plain instead.
void FtpTlsTest::withoutModule()
{
    QFETCH(int, mode);
    if (QFile::exists(QStringLiteral(MW_TEST_TLS_MODULE)))
        QSKIP("the TLS module is in reach (ftp_tls_without_module covers it)");
    VsftpdServer& server = vsftpd(QStringLiteral("optional"));
    FtpProxy proxy;
    QVERIFY2(proxy.start(server.port(), false), qPrintable(proxy.error()));

    FtpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(proxy.port());
    client.setUser(server.user());
    client.setPassword(server.password());
    client.setTls({TlsMode(mode), cert(QStringLiteral("ca.pem"))});
    const auto error = raised([&] {
        client.connectToServer();
        client.list();
    });
    QVERIFY(error);
    QVERIFY2(error->isInsecure(), error->what());
    QVERIFY(!client.isConnected());
    QVERIFY2(error->text().contains(QFileInfo(QStringLiteral(MW_TEST_TLS_MODULE)).fileName()), error->what());
    const QByteArray sent = proxy.recorded();
    QVERIFY2(!sent.contains("USER") && !sent.contains("PASS"), sent.constData());
}

QTEST_GUILESS_MAIN(FtpTlsTest)
#include "tst_ftptls.moc"
