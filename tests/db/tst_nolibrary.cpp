// The database client library is loaded at the first connect. A library that
// cannot be used is a failed connect like a server that is down: the
// connection stays closed, each attempt tries again, and after the retries
// the person is told that the database cannot be reached. The academy's
// server is up and would take the login.

#include "core/db/database.h"

#include <QSignalSpy>
#include <QtTest>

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
    }

private:
    std::unique_ptr<Database> m_db;
};

QTEST_GUILESS_MAIN(TstNoLibrary)
#include "tst_nolibrary.moc"
