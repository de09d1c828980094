// The database client library is loaded at the first connect. A library that
// cannot be used is a failed connect like a server that is down: the
// connection stays closed, each attempt tries again, and after the retries
// the person is told that the file of the client library cannot be loaded
// (not that the server is down). The academy's server is up and would take
// the login.

#include "app/coremessages.h"
#include "core/db/database.h"
#include "core/usecases/corethread.h"
#include "fakes.h"

#include <QSignalSpy>
#include <QtTest>

// The client library's file as the system's loader names it.
#ifdef Q_OS_WIN
#define MW_CLIENT_LIBRARY_FILE "libmariadb.dll"
#else
#define MW_CLIENT_LIBRARY_FILE "libmariadb.so.3"
#endif

class TstNoLibrary : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        const QString port = qEnvironmentVariable("ACADEMY_DB_PORT");
        QVERIFY2(!port.isEmpty(), "no academy: source its env (tools/academy/start.sh)");
        m_db.reset(new Database);
        DbConnection& c = m_db->connection;
        c.hostName = qEnvironmentVariable("ACADEMY_DB_HOST");
        c.port = port.toInt();
        c.userName = qEnvironmentVariable("ACADEMY_DB_USER");
        c.password = qEnvironmentVariable("ACADEMY_DB_PASSWORD");
        c.database = qEnvironmentVariable("ACADEMY_DB_NAME_A");
    }

    void connectFailsAndIsTriedAgain()
    {
        DbConnection& c = m_db->connection;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                c.open();
                QFAIL("connected without the client library");
            } catch (const DbError& e) {
                QCOMPARE(e.kind(), DbError::Kind::Server);
                QVERIFY2(QString::fromStdString(e.what()).contains(QLatin1String("client library")), e.what());
            }
            QVERIFY(!c.isOpen());
        }
    }

    void retriesThenGivesUp()
    {
        QSignalSpy gaveUp(m_db.get(), &Database::gaveUp);
        QVERIFY(!m_db->tryOpen());
        QVERIFY(!m_db->connection.isOpen());
        m_db->ensureOpen();
        QCOMPARE(gaveUp.count(), 1);
        QVERIFY(m_db->lastError().contains(QLatin1String("client library")));
        QCOMPARE(DbConnection::missingClientLibrary(), QStringLiteral(MW_CLIENT_LIBRARY_FILE));
    }

    // The core's thread gives up as on a server that is down, and the
    // message names the library's file.
    void personIsToldWhichFileIsMissing()
    {
        FakeDialogs dialogs;
        CoreThread core;
        coremessages::speakFor(core);
        const DbConnection& c = m_db->connection;
        core.setDatabaseServer({c.hostName, c.port, c.userName, c.password, c.database, c.tls});
        bool ended = false;
        bool opened = true;
        core.run(
            &core,
            [](Database& db) {
                db.ensureOpen();
                return db.connection.isOpen();
            },
            [&](bool result) {
                opened = result;
                ended = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QVERIFY(!opened);
        QCOMPARE(dialogs.texts(),
                 QStringList{QStringLiteral("DB 접속에 필요한 파일(" MW_CLIENT_LIBRARY_FILE
                                            ")을 불러올 수 없습니다.\n프로그램을 다시 설치해주세요.")});
        QCOMPARE(dialogs.messages.first().kind, Dialogs::Kind::Error);
    }

private:
    std::unique_ptr<Database> m_db;
};

QTEST_GUILESS_MAIN(TstNoLibrary)
#include "tst_nolibrary.moc"
