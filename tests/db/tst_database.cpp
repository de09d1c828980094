// The connection against the academy's real MariaDB: the open/retry/idle
// rules, text in the EUC-KR code page, hostile values through the builders,
// and the limits of a wait for the server (another session's lock, an
// interrupt from another thread).

#include "academy.h"
#include "academyfixture.h"
#include "app/coremessages.h"
#include "fakes.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"
#include "core/usecases/corethread.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// The database's reports: a database of the test's own tells nobody, so the
// test asks whether it would have had something to say.
struct Reports {
    explicit Reports(Database& db) : gaveUp(&db, &Database::gaveUp), textRefused(&db, &Database::textRefused) {}
    bool none() const { return gaveUp.isEmpty() && textRefused.isEmpty(); }
    QSignalSpy gaveUp;
    QSignalSpy textRefused;
};

} // namespace

class TstDatabase : public QObject {
    Q_OBJECT
private slots:
    void init();
    void unreachableServerGivesOneMessageAfterFiveAttempts();
    void droppedConnectionIsReopenedQuietly();
    void connectionStaysOpenWhileAQueryHoldsAStatement();
    void statementScopeReleasesOnlyWhatRan();
    void nullReadsAsEmpty();
    void koreanKeepsItsBytes();
    void hostileValuesRoundTrip_data();
    void hostileValuesRoundTrip();
    void textOutsideTheCodePageIsRefused_data();
    void textOutsideTheCodePageIsRefused();
    void tableLockedByAnotherSessionFailsWithinTheLimit_data();
    void tableLockedByAnotherSessionFailsWithinTheLimit();
    void interruptEndsAWaitingStatement();

private:
    void connect(Database& db, const TestDatabase& t);
};

// Qt Test calls this before each test function and each data row, so the shortened second that one
// test sets does not reach the next.
void TstDatabase::init()
{
    qunsetenv("MW_SECOND_MS");
}

void TstDatabase::connect(Database& db, const TestDatabase& t)
{
    academyfixture::academyDeployment(t.name(), t.name());
    academyfixture::pointDatabaseAt(db, 2);
}

void TstDatabase::unreachableServerGivesOneMessageAfterFiveAttempts()
{
    // A port nobody listens on: every attempt is refused at once, so the time
    // is the five real two-second waits. Through the core, as the windows
    // use it: the message comes from its report.
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    FakeDialogs dialogs;
    CoreThread core;
    coremessages::speakFor(core);
    core.setDatabaseServer({QStringLiteral("127.0.0.1"), port, QStringLiteral("nobody"), QString(), QString(), {}});
    QSignalSpy gaveUp(&core, &CoreThread::gaveUp);
    QObject receiver;
    std::optional<bool> opened;
    QElapsedTimer timer;
    timer.start();
    core.run(
        &receiver,
        [](Database& db) {
            db.ensureOpen();
            return std::optional<bool>(db.connection.isOpen());
        },
        [&](std::optional<bool> result) { opened = result; });
    QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 30000);
    QVERIFY(timer.elapsed() >= 10000);
    QVERIFY(!*opened);
    QCOMPARE(gaveUp.count(), 1);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요.")});
    QCOMPARE(dialogs.messages.at(0).kind, Dialogs::Kind::Error);
}

void TstDatabase::droppedConnectionIsReopenedQuietly()
{
    qputenv("MW_SECOND_MS", "10");
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    Reports reports(db);
    connect(db, t);
    db.ensureOpen();
    QVERIFY(db.connection.isOpen());
    db.lookupQuery.add(QStringLiteral("select connection_id() as id"));
    db.lookupQuery.open();
    const QString id = db.lookupQuery.field(QStringLiteral("id"));

    // The server drops it; the connection still counts as open here.
    QVERIFY(t.exec("KILL " + id.toLatin1()));
    QVERIFY(db.connection.isOpen());
    QVERIFY(!db.tryOpen()); // the liveness test finds it dead and closes it
    QVERIFY(!db.connection.isOpen());
    db.ensureOpen(); // and the next attempt opens a fresh one
    QVERIFY(db.connection.isOpen());
    db.lookupQuery.open();
    QVERIFY(db.lookupQuery.field(QStringLiteral("id")) != id);
    QVERIFY(reports.none());
}

void TstDatabase::connectionStaysOpenWhileAQueryHoldsAStatement()
{
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    connect(db, t);
    db.ensureOpen();
    db.lookupQuery.add(QStringLiteral("select 1 as one"));
    db.lookupQuery.open();
    db.query.add(QStringLiteral("select 2 as two"));
    db.query.open();
    QCOMPARE(db.query.field(QStringLiteral("two")), QStringLiteral("2"));
    db.releaseQuery(db.query);
    QVERIFY(db.connection.isOpen());
    db.releaseQuery(db.lookupQuery);
    QVERIFY(!db.connection.isOpen());
}

void TstDatabase::statementScopeReleasesOnlyWhatRan()
{
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    Reports reports(db);
    connect(db, t);
    {
        DbStatement lookup(db, db.query, QStringLiteral("select 2 as two"));
        QCOMPARE(lookup.select().field(QStringLiteral("two")), QStringLiteral("2"));
    }
    // Released at the end of the scope; with both holders empty the idle
    // connection is dropped.
    QCOMPARE(db.query.lineCount(), 0);
    QVERIFY(!db.connection.isOpen());

    const QString broken = QStringLiteral("select no_such_column from mess_list");
    try {
        DbStatement lookup(db, db.query, broken);
        lookup.select();
        QFAIL("the statement ran");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Server);
    }
    // A failed statement stays in its holder, which keeps the connection.
    QCOMPARE(db.query.text(), broken);
    QVERIFY(db.connection.isOpen());
    QVERIFY(reports.none());
}

void TstDatabase::nullReadsAsEmpty()
{
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    QVERIFY(t.exec(
        "insert into app_list (m_academy, m_members, m_appdate, m_item3) values ('2', '7', '2016-10-05', NULL)"));
    Database db;
    connect(db, t);
    db.ensureOpen();
    db.query.add(QStringLiteral("select m_item3, m_item4 from app_list"));
    db.query.open();
    QCOMPARE(db.query.recordCount(), 1);
    QCOMPARE(db.query.field(QStringLiteral("m_item3")), QString());
    QCOMPARE(db.query.field(QStringLiteral("m_item4")), QString());
    db.releaseQuery(db.query);
}

void TstDatabase::koreanKeepsItsBytes()
{
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    connect(db, t);
    // 똠 lies in the code page's extension (0x8C63); 숙제 in KS X 1001 (0xBCF7 0xC1A6).
    const QString text = QStringLiteral("똠숙제");
    QVERIFY(db.SqlAdd(QStringLiteral("mess_list"), {QStringLiteral("m_title")}, {text}));
    const auto hex = t.rows("select hex(m_title) from mess_list");
    QCOMPARE(hex.size(), 1);
    QCOMPARE(hex.at(0).at(0), QStringLiteral("8C63BCF7C1A6"));
    db.ensureOpen();
    db.query.add(QStringLiteral("select m_title from mess_list"));
    db.query.open();
    QCOMPARE(db.query.field(QStringLiteral("m_title")), text);
    db.releaseQuery(db.query);
}

// By default a backslash in a literal escapes the next character; under NO_BACKSLASH_ESCAPES it
// stands for itself, so the same escaping cannot serve both modes.
void TstDatabase::hostileValuesRoundTrip_data()
{
    QTest::addColumn<bool>("noBackslashEscapes");
    QTest::newRow("default server") << false;
    QTest::newRow("NO_BACKSLASH_ESCAPES") << true;
}

void TstDatabase::hostileValuesRoundTrip()
{
    QFETCH(bool, noBackslashEscapes);
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    connect(db, t);

    // sql2 holds a statement throughout, so the one connection (and its mode) stays.
    db.ensureOpen();
    db.lookupQuery.add(noBackslashEscapes ? QStringLiteral("set session sql_mode='NO_BACKSLASH_ESCAPES'")
                                          : QStringLiteral("set session sql_mode=''"));
    db.lookupQuery.execute();

    const QStringList values = {
        QStringLiteral("it's"),
        QStringLiteral("a\\b\\"),
        QStringLiteral("\\'; drop table mess_list; --"),
        QStringLiteral("`back` \"double\""),
        QStringLiteral("학생's \\숙제\\ `똠`"),
        QString::fromUtf16(u"nul\0inside", 10),
        QString(1500, QLatin1Char('\'')) + QStringLiteral("끝"),
    };
    for (const QString& v : values)
        QVERIFY2(db.SqlAdd(QStringLiteral("mess_list"), {QStringLiteral("m_text")}, {addslash(v)}),
                 qPrintable(db.lastError()));
    QCOMPARE(db.connection.noBackslashEscapes(), noBackslashEscapes);

    db.query.add(QStringLiteral("select m_text from mess_list order by m_no"));
    db.query.open();
    QStringList stored;
    for (; !db.query.eof(); db.query.next())
        stored << db.query.field(QStringLiteral("m_text"));
    db.releaseQuery(db.query);
    db.releaseQuery(db.lookupQuery);
    QCOMPARE(stored, values);
    QCOMPARE(t.rows("select count(*) from mess_list").value(0).value(0), QString::number(values.size()));
}

void TstDatabase::textOutsideTheCodePageIsRefused_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("emoji") << QStringLiteral("숙제 😀");
    // The converter gives these single bytes that the code page does not define.
    QTest::newRow("U+0080") << QStringLiteral("숙제 \u0080");
    QTest::newRow("U+F8F7") << QStringLiteral("\uF8F7숙제");
    // And drops this one without a word.
    QTest::newRow("lone surrogate") << QStringLiteral("숙") + QChar(0xD800) + QStringLiteral("제");
}

void TstDatabase::textOutsideTheCodePageIsRefused()
{
    QFETCH(QString, title);
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    // Through the core, as the windows use it: the refusal is told once.
    FakeDialogs dialogs;
    CoreThread core;
    coremessages::speakFor(core);
    academyfixture::academyDeployment(t.name(), t.name());
    academyfixture::pointCoreAt(core, 2);
    QObject receiver;
    std::optional<bool> stored;
    core.run(
        &receiver,
        [title](Database& db) {
            return std::optional<bool>(db.SqlAdd(QStringLiteral("mess_list"), {QStringLiteral("m_title")}, {title}));
        },
        [&](std::optional<bool> result) { stored = result; });
    QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 30000);
    QVERIFY(!*stored);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.at(0).kind, Dialogs::Kind::Error);
    QCOMPARE(t.rows("select count(*) from mess_list").value(0).value(0), QStringLiteral("0"));
}

void TstDatabase::tableLockedByAnotherSessionFailsWithinTheLimit_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("isSelect");
    QTest::newRow("select") << QStringLiteral("select count(*) as n from mess_list") << true;
    QTest::newRow("insert") << QStringLiteral("insert into mess_list (m_title) values ('t')") << false;
}

void TstDatabase::tableLockedByAnotherSessionFailsWithinTheLimit()
{
    QFETCH(QString, statement);
    QFETCH(bool, isSelect);
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    connect(db, t);
    db.connection.limits.lockWaitSeconds = 2;
    db.ensureOpen();
    QVERIFY(db.connection.isOpen());
    // The test's own session holds the table until it unlocks it.
    QVERIFY(t.exec("LOCK TABLES mess_list WRITE"));
    QElapsedTimer timer;
    timer.start();
    bool failed = false;
    QString text;
    try {
        DbStatement s(db, db.query, statement);
        if (isSelect)
            s.select();
        else
            s.execute();
    } catch (const DbError& e) {
        failed = true;
        text = QString::fromUtf8(e.what());
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY(t.exec("UNLOCK TABLES"));
    QVERIFY2(failed, "the statement ran on a locked table");
    QVERIFY2(text.contains(QStringLiteral("Lock wait timeout")), qPrintable(text));
    // It waited for the lock, and no longer than the session's limit (the
    // read limit of 15 s would end it later).
    QVERIFY2(elapsed >= 1500 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(t.rows("select count(*) from mess_list").value(0).value(0), QStringLiteral("0"));
}

void TstDatabase::interruptEndsAWaitingStatement()
{
#ifdef Q_OS_WIN
    // Winsock's shutdown() does not wake a select() already waiting on the
    // socket (seen under Wine; Windows documents no such wake-up): there a
    // wait ends at its own time limit.
    QSKIP("shutdown() does not end a waiting select() on Windows");
#endif
    TestDatabase t;
    QVERIFY2(t.isValid(), qPrintable(t.error()));
    Database db;
    connect(db, t);
    db.ensureOpen();
    QVERIFY(db.connection.isOpen());
    // Another thread waits until the server runs the statement, then
    // interrupts it.
    std::atomic<bool> seen{false};
    std::atomic<qint64> interruptedAt{-1};
    QElapsedTimer clock;
    clock.start();
    std::thread interrupter([&] {
        while (clock.elapsed() < 20000) {
            const auto n = t.rows("select count(*) from information_schema.processlist where info like 'select "
                                  "sleep(30)%'");
            if (n.value(0).value(0).toInt() > 0) {
                seen = true;
                break;
            }
            QThread::msleep(50);
        }
        interruptedAt = clock.elapsed();
        db.interrupt();
    });
    bool failed = false;
    try {
        DbStatement s(db, db.query, QStringLiteral("select sleep(30) as s"));
        s.select();
    } catch (const DbError&) {
        failed = true;
    }
    const qint64 endedAt = clock.elapsed();
    interrupter.join();
    const qint64 afterInterrupt = endedAt - interruptedAt;
    QVERIFY2(seen, "the server never ran the statement");
    QVERIFY2(failed, "the statement ended as if nothing had happened");
    // At once: long before the sleep or the read limit (15 s) would end it.
    QVERIFY2(afterInterrupt < 3000, qPrintable(QString::number(afterInterrupt)));
    // And the next statement has a working connection again.
    Reports reports(db);
    DbStatement again(db, db.query, QStringLiteral("select 3 as three"));
    QCOMPARE(again.select().field(QStringLiteral("three")), QStringLiteral("3"));
    QVERIFY(reports.none());
}

QTEST_MAIN(TstDatabase)
#include "tst_database.moc"
