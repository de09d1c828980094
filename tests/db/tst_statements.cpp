// The row builders' statements and the value helpers, without a server.

#include "fakes.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"

#include <QtTest>

// Checks how SQL text is built and rewritten, and how small string helpers shape names and
// numbers. Most slots have a partner ending in _data, which Qt Test runs first; its rows become
// the named cases that the slot reads back with QFETCH, by the same column name and type. Results
// are compared character for character, so even the blanks in the built SQL are fixed here.
// Statements that cannot be split into literals, names and comments must raise DbError, and
// RandFileName is driven by a fake clock because its result depends on the time.
class TstStatements : public QObject {
    Q_OBJECT
private slots:
    void statements_data();
    void statements();
    void addslash_data();
    void addslash();
    void literalsWithoutBackslashEscapes_data();
    void literalsWithoutBackslashEscapes();
    void malformedStatementsAreRefused_data();
    void malformedStatementsAreRefused();
    void fileExt_data();
    void fileExt();
    void randFileName();
    void getNum_data();
    void getNum();
};

// The value DATE becomes now() without quotes, and other values go between single quotes. An empty
// value depends on the statement: '' in an insert, null in an update.
void TstStatements::statements_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("insert, DATE last") << true << QStringList{"m_academy", "m_date", "m_item3"}
                                       << QStringList{"3", "DATE", "abc"}
                                       << "insert into app_list (m_academy,m_date,m_item3)values('3', now() ,'abc')";
    // An insert puts a blank on each side of now(), which leaves one before the closing
    // parenthesis; an update writes m_date=now() with no blank before it.
    QTest::newRow("insert closes with now()") << true << QStringList{"m_item3", "m_date"} << QStringList{"abc", "DATE"}
                                              << "insert into app_list (m_item3,m_date)values('abc', now() )";
    QTest::newRow("insert, empty is ''") << true << QStringList{"m_item3", "m_item4"} << QStringList{"", "x"}
                                         << "insert into app_list (m_item3,m_item4)values('','x')";
    QTest::newRow("update example") << false << QStringList{"m_item4", "m_item3", "m_date"}
                                    << QStringList{"7", "", "DATE"}
                                    << "update app_list set m_item4='7',m_item3=null,m_date=now()  where m_no='12'";
    QTest::newRow("update, only DATE") << false << QStringList{"m_date"} << QStringList{"DATE"}
                                       << "update app_list set m_date=now()  where m_no='12'";
    QTest::newRow("update, empty last is null") << false << QStringList{"m_item4", "m_item3"} << QStringList{"7", ""}
                                                << "update app_list set m_item4='7',m_item3=null  where m_no='12'";
}

void TstStatements::statements()
{
    QFETCH(bool, insert);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    // The number 12 is used by the update alone and comes out quoted, as m_no='12'.
    const QString built = insert ? Database::insertStatement("app_list", columns, values)
                                 : Database::updateStatement("app_list", columns, values, 12);
    QCOMPARE(built, expected);
}

void TstStatements::addslash_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // A quote is doubled: '' holds in both of the server's modes.
    QTest::newRow("trimmed, quote doubled") << "  it's \t"
                                            << "it''s";
    // Trimming leaves nothing here, so the result is the same as for an empty value.
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("backslash") << "a\\b"
                               << "a\\\\b";
    QTest::newRow("double and back quote need nothing") << "\"x`"
                                                        << "\"x`";
    QTest::newRow("Korean unchanged") << "숙제 똠방각하"
                                      << "숙제 똠방각하";
    // The quote becomes two quotes, the backslash two backslashes, and the double quote stays
    // single.
    QTest::newRow("Korean next to quotes") << "학생'\\\""
                                           << "학생''\\\\\"";
    // Each character is escaped by itself: \' turns into \\'', which reads as one backslash and
    // one quote. The literal therefore does not end there, and the rest remains part of the value.
    QTest::newRow("backslash before quote") << "\\' or 1=1 #"
                                            << "\\\\'' or 1=1 #";
    QTest::newRow("line breaks inside stay") << "a\nb"
                                             << "a\nb";
    // The length 3 is given because the text would otherwise end at the NUL. The result has four
    // characters: a, backslash, 0, b.
    QTest::newRow("NUL written as \\0") << QString::fromUtf16(u"a\0b", 3) << "a\\0b";
}

void TstStatements::addslash()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // arguments.
    QCOMPARE(::addslash(in), out);
}

void TstStatements::literalsWithoutBackslashEscapes_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // What the default syntax means, written so that a session taking
    // backslashes literally reads the same characters.
    QTest::newRow("backslash") << "select 'a\\\\b'"
                               << "select 'a\\b'";
    QTest::newRow("doubled quote stays") << "m_pw='it''s'"
                                         << "m_pw='it''s'";
    QTest::newRow("backslashed quote doubled") << "m_pw='it\\'s'"
                                               << "m_pw='it''s'";
    // Runs both helpers in a row. addslash turns x\' into x\\'', and the rewriting then makes it
    // x\''. With backslashes taken literally that is a backslash and a doubled quote, so the
    // literal still closes at the last quote only.
    QTest::newRow("hostile value") << "values('" + ::addslash("x\\'),(0x494E4A,user())#") + "')"
                                   << "values('x\\''),(0x494E4A,user())#')";
    // Eight characters are expected: the two quotes and the six controls between them, each one
    // character after the rewriting.
    QTest::newRow("NUL and controls") << "'\\0\\n\\t\\r\\b\\Z'" << QString::fromUtf16(u"'\0\n\t\r\b\x1A'", 8);
    // In the default syntax \% and \_ stay two characters inside a literal, and LIKE needs the
    // backslash to match a real % or _.
    QTest::newRow("LIKE escapes kept") << "like '%\\%\\_%'"
                                       << "like '%\\%\\_%'";
    QTest::newRow("other escapes drop the backslash") << "'\\x\\\"\\`숙'"
                                                      << "'x\"`숙'";
    // The quote that delimits the literal is the one that gets doubled, here the double quote.
    QTest::newRow("double-quoted literal") << "\"a\\\"b\\\\\""
                                           << "\"a\"\"b\\\"";
    // A backslash is no escape between back quotes, so the quote after it must not open a literal.
    QTest::newRow("identifiers stay") << "select `a\\'b` from t"
                                      << "select `a\\'b` from t";
    // Each of the three comment styles holds a lone quote. Taking one of them for the start of a
    // literal would shift all that follows; only the real literal at the end loses a backslash.
    QTest::newRow("comments stay") << "select 1 # it's \\\nfrom t -- x'\\\n/* y'\\ */'\\\\'"
                                   << "select 1 # it's \\\nfrom t -- x'\\\n/* y'\\ */'\\'";
    QTest::newRow("executable comment rewritten") << "select /*! 'a\\\\' */ 1"
                                                  << "select /*! 'a\\' */ 1";
    QTest::newRow("Korean unchanged") << "insert into t values('똠\\\\숙제')"
                                      << "insert into t values('똠\\숙제')";
    QTest::newRow("no literal") << "select m_no from _test"
                                << "select m_no from _test";
}

void TstStatements::literalsWithoutBackslashEscapes()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(DbConnection::withoutBackslashEscapes(in), out);
}

void TstStatements::malformedStatementsAreRefused_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("open literal") << "select 'abc";
    // The backslash makes the last quote part of the value, so nothing closes the literal.
    QTest::newRow("escaped closing quote") << "select 'abc\\'";
    QTest::newRow("trailing backslash") << "select 'abc\\";
    QTest::newRow("open identifier") << "select `abc";
    QTest::newRow("open comment") << "select 1 /* abc";
}

void TstStatements::malformedStatementsAreRefused()
{
    QFETCH(QString, statement);
    try {
        // The returned text does not matter: if the call returns at all, QFAIL ends the case.
        DbConnection::withoutBackslashEscapes(statement);
        QFAIL("a malformed statement was rewritten");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Malformed);
    }
}

void TstStatements::fileExt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("last point") << "report.final.hwp"
                                << "hwp";
    QTest::newRow("no point") << "README"
                              << "README";
    QTest::newRow("Korean") << "숙제.mp3"
                            << "mp3";
}

void TstStatements::fileExt()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(FileExt(name), ext);
}

void TstStatements::randFileName()
{
    // Holds the time still, so that two calls can be compared below.
    FakeClock clock(QDateTime(QDate(2016, 10, 5), QTime(12, 0, 0)));
    const QString a = RandFileName(QStringLiteral("README"));
    // Fifteen drawn characters, the point, and the six letters of README, which has no point and
    // so counts whole as the extension.
    QCOMPARE(a.size(), 15 + 1 + 6);
    QVERIFY(a.endsWith(QStringLiteral(".README")));
    // Reseeded with the time at every call: the same second, the same name.
    QCOMPARE(RandFileName(QStringLiteral("x.README")), a);
    QString seen;
    for (int s = 0; s < 200; ++s) {
        // Without the step the seed would stay the same and 200 calls would give one name; with it
        // 3000 characters are collected.
        clock.at = clock.at.addSecs(1);
        seen += RandFileName(QStringLiteral("a.b")).left(15);
    }
    // 8, n and m are not among the 33 characters that can be drawn; the loop after this one checks
    // the set from the other side.
    for (QChar c : QStringLiteral("8nm"))
        QVERIFY2(!seen.contains(c), qPrintable(QStringLiteral("drew %1").arg(c)));
    for (QChar c : seen)
        QVERIFY(QStringLiteral("q0we1rty2u6iop3lkjh4g9fdsa57zxcvb").contains(c));
}

// Digits are joined from anywhere in the text, not just the first run: 1, 2 and 3 in " 1a2 3 "
// give 123.
void TstStatements::getNum_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("minutes") << "12분"
                             << "12";
    QTest::newRow("blanks") << "   "
                            << "";
    QTest::newRow("mixed") << " 1a2 3 "
                           << "123";
    QTest::newRow("no digits") << "분"
                               << "";
}

void TstStatements::getNum()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(GetNum(in), out);
}

QTEST_MAIN(TstStatements)
#include "tst_statements.moc"
