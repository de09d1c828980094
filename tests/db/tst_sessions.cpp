// The connection against MariaDB servers of the test's own whose sessions do
// not behave like the academy's: a mode set by init_connect or changed
// globally between two connections, and character sets that ignore the
// client's choice. Every value must be stored as typed, no value may add a
// row, and nothing may be written under a wrong code page.

#include "privatemariadb.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"

#include <QtTest>

#include <memory>

namespace {

// Makes a single-quoted SQL literal by doubling each single quote, so SET SESSION sql_mode=''
// comes back as 'SET SESSION sql_mode='''''. Backslashes pass through as they are, so the mode
// names and SET statements given to it must hold none.
QByteArray quoted(QByteArray value)
{
    return '\'' + value.replace('\'', "''") + '\'';
}

// The order matters: the values are stored one by one and compared as a whole list, and
// valuesStoredAsTyped reads the one at index 1 back by itself.
const QStringList& hostileValues()
{
    // The first values try to close the literal and the row, append a second row and comment out
    // the rest. With x\' the backslash decides: doubling only the quote gives x\'', which ends the
    // literal early where backslash escapes, while x\\\' ends it early where it does not. The nul
    // value needs its explicit length of 10, or it would stop at the nul.
    static const QStringList values = {
        QStringLiteral("x'),(0x494E4A,user())#"),
        QStringLiteral("x\\'),(0x494E4A,user())#"),
        QStringLiteral("\\\\'),(0x494E4A,user())-- x"),
        QStringLiteral("it's"),
        QStringLiteral("a\\b\\"),
        QStringLiteral("끝\\"),
        QStringLiteral("\\'; drop table mess_list; --"),
        QStringLiteral("`back` \"double\" \"\\\""),
        QStringLiteral("학생's \\숙제\\ `똠`"),
        QStringLiteral("\\0 \\n \\% \\_ %_"),
        QString::fromUtf16(u"nul\0inside", 10),
        QString(600, QLatin1Char('\'')) + QString(600, QLatin1Char('\\')) + QStringLiteral("끝"),
    };
    return values;
}

} // namespace

// Both servers start once and serve every case, so what a case changes globally or writes to
// mess_list lasts until init() resets it.
class TstSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void valuesStoredAsTyped_data();
    void valuesStoredAsTyped();
    void modeChangedBetweenConnections_data();
    void modeChangedBetweenConnections();
    void wrongCharacterSetIsRefused_data();
    void wrongCharacterSetIsRefused();

private:
    void point(Database& db, const PrivateMariaDb& server);
    void setServer(const QByteArray& globalMode, const QByteArray& initConnect);
    QStringList storedTexts(PrivateMariaDb& server);

    std::unique_ptr<PrivateMariaDb> m_server;
    std::unique_ptr<PrivateMariaDb> m_latin1;
    QByteArray m_defaultMode;
};

void TstSessions::initTestCase()
{
    m_server = std::make_unique<PrivateMariaDb>();
    QVERIFY2(m_server->isValid(), qPrintable(m_server->error()));
    // A server that ignores the client's choice and talks latin1.
    m_latin1 = std::make_unique<PrivateMariaDb>(QStringList{QStringLiteral("--skip-character-set-client-handshake"),
                                                            QStringLiteral("--character-set-server=latin1"),
                                                            QStringLiteral("--collation-server=latin1_swedish_ci")});
    QVERIFY2(m_latin1->isValid(), qPrintable(m_latin1->error()));
    // Read before the first setServer() call, since init() writes this value back ahead of each
    // case.
    m_defaultMode = m_server->rows("select @@global.sql_mode").value(0).value(0).toUtf8();
}

// Runs before each data row, so a mode, an init_connect or rows left by the row before cannot
// reach the next one.
void TstSessions::init()
{
    // Shortens the pauses between connect attempts; the refused sessions would otherwise wait
    // through them at full length.
    qputenv("MW_SECOND_MS", "10");
    setServer(m_defaultMode, QByteArray());
    QVERIFY(m_server->exec("delete from mess_list"));
    QVERIFY(m_latin1->exec("delete from mess_list"));
}

// Only fills in the login; the connection opens later, at the first statement or ensureOpen(). The
// login has to be the client's account, because MariaDB does not run init_connect for accounts
// with administrator privileges.
void TstSessions::point(Database& db, const PrivateMariaDb& server)
{
    db.connection.hostName = QStringLiteral("127.0.0.1");
    db.connection.port = server.port();
    db.connection.userName = server.clientUser();
    db.connection.password = server.clientPassword();
    db.connection.database = server.name();
}

// For the sessions that start from now on; root's own session keeps its mode.
void TstSessions::setServer(const QByteArray& globalMode, const QByteArray& initConnect)
{
    // Both globals are set each time, so an empty initConnect clears the one of an earlier case. A
    // failed check marks the test as failed but returns only from this helper.
    QVERIFY(m_server->exec("SET GLOBAL sql_mode=" + quoted(globalMode)
                           + "; SET GLOBAL init_connect=" + quoted(initConnect)));
}

// Reads over the server object's own session instead of the Database under test, so a fault in the
// client's reading cannot hide one in its writing.
QStringList TstSessions::storedTexts(PrivateMariaDb& server)
{
    QStringList stored;
    for (const QStringList& row : server.rows("select m_text from mess_list order by m_no"))
        stored << row.value(0);
    return stored;
}

void TstSessions::valuesStoredAsTyped_data()
{
    QTest::addColumn<QByteArray>("globalMode");
    QTest::addColumn<QByteArray>("initConnect");
    QTest::addColumn<bool>("noBackslashEscapes");
    // An empty globalMode stands for the server's default mode, not for an empty sql_mode;
    // valuesStoredAsTyped() makes that choice.
    QTest::newRow("default server") << QByteArray() << QByteArray() << false;
    QTest::newRow("init_connect sets NO_BACKSLASH_ESCAPES")
        << QByteArray() << QByteArray("SET SESSION sql_mode=NO_BACKSLASH_ESCAPES") << true;
    QTest::newRow("init_connect sets ANSI with NO_BACKSLASH_ESCAPES")
        << QByteArray() << QByteArray("SET sql_mode='ANSI,STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES'") << true;
    QTest::newRow("global NO_BACKSLASH_ESCAPES")
        << QByteArray("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES") << QByteArray() << true;
    // A session copies the global mode first and runs init_connect after it, so the cleared mode
    // wins and backslash escapes again.
    QTest::newRow("init_connect clears the global NO_BACKSLASH_ESCAPES")
        << QByteArray("NO_BACKSLASH_ESCAPES") << QByteArray("SET SESSION sql_mode=''") << false;
}

void TstSessions::valuesStoredAsTyped()
{
    QFETCH(QByteArray, globalMode);
    QFETCH(QByteArray, initConnect);
    QFETCH(bool, noBackslashEscapes);
    if (!globalMode.isEmpty())
        setServer(globalMode, initConnect);
    else
        setServer(m_defaultMode, initConnect);

    // Created after the globals are set, because a session takes its mode when it connects.
    Database db;
    QSignalSpy gaveUp(&db, &Database::gaveUp);
    QSignalSpy textRefused(&db, &Database::textRefused);
    point(db, *m_server);
    // Two columns, so that a value breaking out of its literal could add a
    // whole row of its own, as (0x494E4A,user()) would.
    for (const QString& v : hostileValues())
        QVERIFY2(db.SqlAdd(QStringLiteral("mess_list"), {QStringLiteral("m_title"), QStringLiteral("m_text")},
                           {QStringLiteral("t"), addslash(v)}),
                 qPrintable(db.lastError()));
    // The flag is that of the last session opened, and can be read even when the connection has
    // been dropped as idle.
    QCOMPARE(db.connection.noBackslashEscapes(), noBackslashEscapes);

    // Through the program's own reading too, on a session of the same mode.
    db.ensureOpen();
    // Puts an escaped value into a hand-written statement, so addslash() is tested outside the
    // SqlAdd builder as well. Exactly one stored row may match.
    db.query.add(QStringLiteral("select m_text from mess_list where m_text='") + addslash(hostileValues().at(1))
                 + QStringLiteral("'"));
    try {
        db.query.open();
    } catch (const DbError& e) {
        QFAIL(e.what());
    }
    QCOMPARE(db.query.recordCount(), 1);
    QCOMPARE(db.query.field(QStringLiteral("m_text")), hostileValues().at(1));
    db.releaseQuery(db.query);

    // Comparing whole lists finds a changed value, a missing row and an added one alike.
    QCOMPARE(storedTexts(*m_server), hostileValues());
    // An injected row would carry 0x494E4A as its title instead of t.
    QCOMPARE(m_server->rows("select count(*) from mess_list where m_title<>'t'").value(0).value(0),
             QStringLiteral("0"));
    QVERIFY(gaveUp.isEmpty() && textRefused.isEmpty());
}

void TstSessions::modeChangedBetweenConnections_data()
{
    QTest::addColumn<QByteArray>("firstMode");
    QTest::addColumn<QByteArray>("secondMode");
    QTest::addColumn<bool>("secondNoBackslashEscapes");
    QTest::newRow("to NO_BACKSLASH_ESCAPES")
        << QByteArray("STRICT_TRANS_TABLES") << QByteArray("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES") << true;
    QTest::newRow("back to backslash escapes")
        << QByteArray("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES") << QByteArray("STRICT_TRANS_TABLES") << false;
}

void TstSessions::modeChangedBetweenConnections()
{
    QFETCH(QByteArray, firstMode);
    QFETCH(QByteArray, secondMode);
    QFETCH(bool, secondNoBackslashEscapes);
    setServer(firstMode, QByteArray());

    Database db;
    QSignalSpy gaveUp(&db, &Database::gaveUp);
    QSignalSpy textRefused(&db, &Database::textRefused);
    point(db, *m_server);
    // The first value is stored under firstMode; the other two are escaped before the mode changes
    // and stored after it.
    const QStringList typed = {QStringLiteral("첫 it's \\"), QStringLiteral("x'),(0x494E4A,user())#"),
                               QStringLiteral("x\\'),(0x494E4A,user())#")};
    const QStringList columns = {QStringLiteral("m_title"), QStringLiteral("m_text")};
    QVERIFY2(db.SqlAdd(QStringLiteral("mess_list"), columns, {QStringLiteral("t"), addslash(typed.at(0))}),
             qPrintable(db.lastError()));
    // SqlAdd leaves no statement held, so the idle connection is closed. The next SqlAdd must
    // therefore open a new session, which is what picks up secondMode.
    QVERIFY(!db.connection.isOpen());
    // The two modes of a row are opposites, so the first session must show the negated flag: in
    // the first row the second is true and this one false.
    QCOMPARE(db.connection.noBackslashEscapes(), !secondNoBackslashEscapes);

    // As the pages do: the values are escaped before the builder connects.
    const QStringList escaped = {addslash(typed.at(1)), addslash(typed.at(2))};
    // Has to come after the escaping and before the next connect; otherwise the values would be
    // escaped with the new mode already in force.
    setServer(secondMode, QByteArray());
    for (const QString& v : escaped)
        QVERIFY2(db.SqlAdd(QStringLiteral("mess_list"), columns, {QStringLiteral("t"), v}), qPrintable(db.lastError()));
    QCOMPARE(db.connection.noBackslashEscapes(), secondNoBackslashEscapes);

    QCOMPARE(storedTexts(*m_server), typed);
    // An injected user() would store an account name with an @ in it, and none of the typed values
    // contains that character.
    QCOMPARE(m_server->rows("select count(*) from mess_list where m_title<>'t' or m_text like '%@%'").value(0).value(0),
             QStringLiteral("0"));
    QVERIFY(gaveUp.isEmpty() && textRefused.isEmpty());
}

void TstSessions::wrongCharacterSetIsRefused_data()
{
    QTest::addColumn<bool>("latin1Server");
    QTest::addColumn<QByteArray>("initConnect");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("server ignores the client's choice")
        << true << QByteArray() << QStringLiteral("character_set_client is latin1");
    QTest::newRow("init_connect SET NAMES latin1")
        << false << QByteArray("SET NAMES latin1") << QStringLiteral("character_set_client is latin1");
    // Only one of the session's character set variables is changed here, so the refusal must name
    // that variable and not character_set_client.
    QTest::newRow("connection in utf8mb4") << false << QByteArray("SET character_set_connection=utf8mb4")
                                           << QStringLiteral("character_set_connection is utf8mb4");
    // With NULL the server sends results in the character set they are stored in, without
    // converting them to the client's.
    QTest::newRow("results unconverted") << false << QByteArray("SET character_set_results=NULL")
                                         << QStringLiteral("character_set_results is NULL");
}

void TstSessions::wrongCharacterSetIsRefused()
{
    QFETCH(bool, latin1Server);
    QFETCH(QByteArray, initConnect);
    QFETCH(QString, refusal);
    PrivateMariaDb& server = latin1Server ? *m_latin1 : *m_server;
    // Changes m_server only; the row that uses m_latin1 has an empty initConnect and depends on
    // that server's start options instead.
    setServer(m_defaultMode, initConnect);

    Database db;
    QSignalSpy gaveUp(&db, &Database::gaveUp);
    QSignalSpy textRefused(&db, &Database::textRefused);
    point(db, server);
    // The builder reports the refusal by returning false and leaving the reason in lastError(),
    // while query.open() below throws.
    QVERIFY(!db.SqlAdd(QStringLiteral("mess_list"), {QStringLiteral("m_text")}, {QStringLiteral("숙제 똠")}));
    QVERIFY2(db.lastError().contains(refusal), qPrintable(db.lastError()));
    // The person is told that the database cannot be reached (the core's
    // report of gaveUp), and nothing about the text.
    QCOMPARE(gaveUp.count(), 1);
    QVERIFY(textRefused.isEmpty());
    QVERIFY(!db.connection.isOpen());

    // A query that opens the connection itself is refused the same way.
    db.query.add(QStringLiteral("select m_text from mess_list"));
    try {
        db.query.open();
        QFAIL("a session in the wrong character set was used");
    } catch (const DbError& e) {
        // Kind::Session sets a session refused for its settings apart from Kind::Server.
        QCOMPARE(e.kind(), DbError::Kind::Session);
    }
    QVERIFY(!db.connection.isOpen());
    // Counted on the server itself: the refused insert must have left no row behind.
    QCOMPARE(server.rows("select count(*) from mess_list").value(0).value(0), QStringLiteral("0"));
}

QTEST_MAIN(TstSessions)
#include "tst_sessions.moc"
