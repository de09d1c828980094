// The answers of a database that did not run a statement, or whose reply
// was lost, against real servers of the test's own: a Galera node (a cluster
// of one) that refuses statements as a node cut off from its cluster does
// (1047), a deadlock of two sessions that rolls the client's statement back
// (1213, what a cluster's certification conflict answers at commit), and a
// relay that cuts the connection as the reply comes back. A statement the
// server did not run is sent again by the connect rule's count and pause; a
// read whose reply was lost once more; a change whose reply was lost is not
// sent again, so it is never made twice.

#include "../homework_save/replyrelay.h"
#include "academyfixture.h"
#include "privatemariadb.h"

#include "core/db/database.h"
#include "core/db/dayrecord.h"
#include "core/faillog.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

const char* const kGalera = "/usr/lib/galera/libgalera_smm.so";
const char* const kNotReady = "WSREP has not yet prepared node for application use";

// The failure log's lines that say a statement was sent again.
int sentAgain(const QString& answer)
{
    QFile log(faillog::path());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        n += line.contains("(sent again)") && line.contains(answer.toUtf8());
    return n;
}

// The record 501 of student 77, and a trigger that counts the changes made
// to it in lockme (as root, its definer): the count says how often a change
// was made, whatever the client was told.
const char* const kCountedRecord =
    "CREATE TABLE lockme (id INT PRIMARY KEY, hits INT NOT NULL) ENGINE=InnoDB;"
    "INSERT INTO lockme VALUES (1, 0);"
    "CREATE TABLE filler (i INT PRIMARY KEY) ENGINE=InnoDB;"
    "INSERT INTO app_list (m_no, m_academy, m_members, m_appdate) VALUES (501, '1', 77, '2016-10-04');"
    "CREATE TRIGGER app_list_counted AFTER UPDATE ON app_list FOR EACH ROW "
    "UPDATE lockme SET hits = hits + 1 WHERE id = 1";

// The core's thread of a case: joined however the case ends.
struct Worker {
    std::thread thread;
    template <class F>
    explicit Worker(F work) : thread(std::move(work))
    {
    }
    ~Worker()
    {
        if (thread.joinable())
            thread.join();
    }
    void join() { thread.join(); }
};

} // namespace

class NotRunTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nodeNotReady_data();
    void nodeNotReady();
    void deadlockRolledBack();
    void replyLost_data();
    void replyLost();

private:
    DbServer serverOf(const PrivateMariaDb& db, quint16 port = 0) const
    {
        return {
            QStringLiteral("127.0.0.1"), port ? port : db.port(), db.clientUser(), db.clientPassword(), db.name(), {}};
    }

    std::unique_ptr<academyfixture::TestHome> m_home;
};

void NotRunTest::init()
{
    m_home = std::make_unique<academyfixture::TestHome>();
}

void NotRunTest::cleanup()
{
    m_home.reset();
    qunsetenv("MW_SECOND_MS");
}

void NotRunTest::nodeNotReady_data()
{
    QTest::addColumn<bool>("lifted"); // the node takes statements again during the first pause
    QTest::newRow("node ready again during the pause") << true;
    QTest::newRow("node never ready") << false;
}

// A node that takes connections but no statements (wsrep_reject_queries, the
// answer of a node without its cluster): the lookup is sent again after each
// pause, five times in all; it gives its rows once the node is ready again.
void NotRunTest::nodeNotReady()
{
    QFETCH(bool, lifted);
    if (!QFile::exists(QString::fromLatin1(kGalera)))
        QSKIP("Galera is not installed (bash tools/setup.sh installs galera-4)");
    // Pauses long enough for the test to lift the refusal during the first.
    qputenv("MW_SECOND_MS", "250");
    PrivateMariaDb node({QStringLiteral("--wsrep-on=ON"), QStringLiteral("--wsrep-provider=") + kGalera,
                         QStringLiteral("--wsrep-cluster-address=gcomm://"), QStringLiteral("--binlog-format=ROW"),
                         QStringLiteral("--innodb-autoinc-lock-mode=2"),
                         QStringLiteral("--wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:0")});
    QVERIFY2(node.isValid(), qPrintable(node.error()));
    QVERIFY(node.exec("INSERT INTO app_list (m_no, m_academy, m_members, m_appdate) VALUES (501, '1', 77, "
                      "'2016-10-04')"));
    QVERIFY(node.exec("SET GLOBAL wsrep_reject_queries=ALL"));

    std::optional<DayRecord> record;
    bool failed = false;
    std::atomic<bool> done{false};
    const DbServer server = serverOf(node);
    Worker core([&] {
        Database db;
        db.connection.setServer(server);
        try {
            record = readDayRecord(db, QStringLiteral("2016-10-04"), QStringLiteral("77"));
        } catch (const DbError&) {
            failed = true;
        }
        done = true;
    });
    if (lifted) {
        QTRY_VERIFY_WITH_TIMEOUT(sentAgain(QString::fromLatin1(kNotReady)) >= 1 || done, 20000);
        QVERIFY(node.exec("SET GLOBAL wsrep_reject_queries=NONE"));
    }
    core.join();

    if (lifted) {
        QVERIFY(!failed);
        QVERIFY(record);
        QCOMPARE(record->key, QStringLiteral("501"));
        QVERIFY(sentAgain(QString::fromLatin1(kNotReady)) >= 1);
    } else {
        QVERIFY(failed);
        QCOMPARE(sentAgain(QString::fromLatin1(kNotReady)), 4);
    }
}

// The client's change waits for a lock of another session that then waits
// for the client's: the server rolls the client's statement back (1213). It
// is sent again and made once.
void NotRunTest::deadlockRolledBack()
{
    qputenv("MW_SECOND_MS", "20");
    PrivateMariaDb server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    QVERIFY(server.exec(kCountedRecord));
    // The other session: a heavier transaction (200 rows), holding lockme,
    // so that the server takes the client's as the victim.
    QVERIFY(server.exec("BEGIN"));
    QVERIFY(server.exec("INSERT INTO filler SELECT seq FROM seq_1_to_200"));
    QVERIFY(server.exec("UPDATE lockme SET hits = hits + 100 WHERE id = 1"));

    bool changed = false;
    QString error;
    std::atomic<bool> done{false};
    const DbServer where = serverOf(server);
    Worker core([&] {
        Database db;
        db.connection.setServer(where);
        changed = db.SqlModify(QStringLiteral("app_list"), {QStringLiteral("m_item4")}, {QStringLiteral("7")}, 501);
        error = db.lastError();
        done = true;
    });
    // The client's change holds the record and waits for lockme.
    const auto waiting = [&server] {
        return server.rows("SELECT COUNT(*) FROM information_schema.innodb_trx WHERE trx_state = 'LOCK WAIT'")
            == QList<QStringList>{{QStringLiteral("1")}};
    };
    for (int i = 0; i < 160 && !done && !waiting(); ++i)
        QTest::qWait(50);
    QVERIFY2(!done, qPrintable(QStringLiteral("the change did not wait for the other session's lock: ") + error));
    QVERIFY2(server.exec("UPDATE app_list SET m_item3 = '9' WHERE m_no = 501"),
             "the other session, not the client's change, was rolled back");
    QVERIFY(server.exec("COMMIT"));
    core.join();

    QVERIFY(changed);
    QCOMPARE(sentAgain(QStringLiteral("Deadlock")), 1);
    const QList<QStringList> rows = server.rows("SELECT a.m_item4, a.m_item3, l.hits FROM app_list a, lockme l "
                                                "WHERE a.m_no = 501 AND l.id = 1");
    // 100 of the other session, 1 of its own update, 1 of the client's.
    QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("102")}}));
}

void NotRunTest::replyLost_data()
{
    QTest::addColumn<bool>("read"); // the lookup of the record, else a change of it
    QTest::newRow("read sent once more") << true;
    QTest::newRow("change not sent again") << false;
}

// The connection is cut as the server's reply comes back: the read is sent
// once more and gives its rows; the change fails and was made once.
void NotRunTest::replyLost()
{
    QFETCH(bool, read);
    qputenv("MW_SECOND_MS", "20");
    PrivateMariaDb server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    QVERIFY(server.exec(kCountedRecord));
    ReplyRelay relay(server.port());
    QVERIFY(relay.isListening());
    relay.arm({read ? QByteArray("select m_no,m_item1") : QByteArray("update app_list")});

    bool ok = false;
    std::atomic<bool> done{false};
    QString key;
    const DbServer where = serverOf(server, relay.port());
    Worker core([&] {
        Database db;
        db.connection.setServer(where);
        if (read) {
            try {
                key = readDayRecord(db, QStringLiteral("2016-10-04"), QStringLiteral("77")).key;
                ok = true;
            } catch (const DbError&) {
            }
        } else {
            ok = db.SqlModify(QStringLiteral("app_list"), {QStringLiteral("m_item4")}, {QStringLiteral("7")}, 501);
        }
        done = true;
    });
    // The relay works on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    core.join();

    QVERIFY(!relay.dropped().isEmpty());
    QCOMPARE(ok, read);
    if (read)
        QCOMPARE(key, QStringLiteral("501"));
    // The change's trigger ran once: the server made it, the client was told it failed.
    const QString hits = read ? QStringLiteral("0") : QStringLiteral("1");
    QCOMPARE(server.rows("SELECT hits FROM lockme WHERE id = 1"), (QList<QStringList>{{hits}}));
}

QTEST_GUILESS_MAIN(NotRunTest)
#include "tst_notrun.moc"
