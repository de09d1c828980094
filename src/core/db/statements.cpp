/*
 * Builds the SQL text of a student's login, day record, lists and messages, and turns the save of
 * a day into one insert or update. The functions in statements only join strings and touch no
 * connection. The paged queries end in limit(). dayRecordChange pairs columns with values, and
 * writeRow hands them to the Database; both take an empty key to mean a new row.
 */
#include "core/db/statements.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"

namespace {

// The text as a LIKE pattern of itself: the wildcards and the escape
// character (backslash, LIKE's default in every server mode) are escaped.
QString likeLiteral(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // This pass comes before addslash, which doubles the backslash added here: a_b becomes
        // a\_b and then a\\_b in the statement; the server reads that literal as a\_b, and LIKE
        // matches a plain underscore.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString limit(int page, int pageRows)
{
    // Pages count from 1: page 3 of 20 rows gives " limit 40,20", which skips the first 40 rows.
    return QStringLiteral(" limit ") + QString::number((page - 1) * pageRows) + QLatin1Char(',')
        + QString::number(pageRows);
}

// A slot whose stored name is shorter than this is free.
constexpr int kSlotNameMin = 3;

} // namespace

namespace statements {

QString studentLookup(const QString& academyCode, const QString& id, const QString& password)
{
    // The where clause joins the two tables, so a student whose m_stu_level has no row in
    // config_stu_level is not found, even with the right password.
    return QStringLiteral("select a.*,b.m_img from members a,config_stu_level b where "
                          "a.m_stu_level=b.m_no and a.m_academy='")
        + academyCode + QStringLiteral("' and m_id='") + addslash(id) + QStringLiteral("'and m_pw='")
        + addslash(password) + QStringLiteral("' and m_stu_type=1");
}

QString dayFigures(const QString& academyCode, const QString& memberKey, const QString& day)
{
    return QStringLiteral("select * from app_list where m_academy='") + addslash(academyCode)
        + QStringLiteral("' and m_members ='") + addslash(memberKey) + QStringLiteral("' and m_appdate='") + day
        + QLatin1Char('\'');
}

QString homeworkPage(const QString& memberKey, int page, int pageRows)
{
    // The left join keeps a record whose member row is missing, with a null name. The sort takes
    // the select list's m_no, app_list's.
    return QStringLiteral(
               "select members.m_name,app_list.m_date,app_list.m_appdate,app_list.m_item1,app_list.m_item1_time,"
               "app_list.m_item12,app_list.m_item12_time,app_list.m_item13,app_list.m_item13_time,app_list.m_item2,"
               "app_list.m_item3,app_list.m_item4,app_list.m_apply1,app_list.m_apply2,app_list.m_apply3,"
               "app_list.m_text,app_list.m_no")
        + QStringLiteral(" from app_list left join members on app_list.m_members = members.m_no ")
        + QStringLiteral(" where m_members='") + addslash(memberKey) + QStringLiteral("'")
        + QStringLiteral(" order by m_no desc") + limit(page, pageRows);
}

QString materialsPage(const QString& academyCode, const QString& studentLevel, const QString& searchText, int page,
                      int pageRows)
{
    // m_level holds levels parted by "|". With commas instead, FIND_IN_SET compares whole entries:
    // level 1 is found in 1|12 but not in 12|13. An empty searchText puts no limit on the title.
    return QStringLiteral("select * from da_list where m_academy='") + addslash(academyCode)
        + QStringLiteral("' and FIND_IN_SET('") + addslash(studentLevel)
        + QStringLiteral("', REPLACE(m_level,'|',',')) and m_title like '%") + addslash(likeLiteral(searchText))
        + QStringLiteral("%' order by m_no desc") + limit(page, pageRows);
}

QString receivedMessagesPage(const QString& memberKey, const QString& academyCode, int page, int pageRows)
{
    // The sender's number is looked up among coaches and members alike; where a table lacks it,
    // that table's name (cname or mname) is null.
    return QStringLiteral(
               "select mess_list.*,coach.m_name as cname,members.m_name as mname from mess_list left join coach on "
               "coach.m_no=m_seid left join members on members.m_no=m_seid where m_type1=1 and m_reid='")
        + addslash(memberKey) + QStringLiteral("' and mess_list.m_academy='") + addslash(academyCode)
        + QStringLiteral("' and m_view=1 order by m_no desc") + limit(page, pageRows);
}

QString sentMessagesPage(const QString& memberKey, const QString& academyCode, int page, int pageRows)
{
    return QStringLiteral(
               "select mess_list.*,coach.m_name as cname,members.m_name as mname from mess_list left join coach on "
               "coach.m_no=m_reid left join members on members.m_no=m_reid where m_type4=1 and m_seid='")
        + addslash(memberKey) + QStringLiteral("' and mess_list.m_academy='") + addslash(academyCode)
        + QStringLiteral("' order by m_no desc") + limit(page, pageRows);
}

} // namespace statements

int DayFigures::speakingTotal() const
{
    int total = 0;
    for (const QString* count : {&speaking1, &speaking2, &speaking3}) {
        bool ok = false;
        // Text that is no whole number, empty text included, adds nothing: "10", " 5 " and "" give
        // 15.
        const int value = count->trimmed().toInt(&ok);
        if (ok)
            total += value;
    }
    return total;
}

RowChange dayRecordChange(const DayRecordWrite& write)
{
    RowChange change;
    change.table = QStringLiteral("app_list");
    change.key = write.key;
    // Both lists are filled in step: a value belongs to the column at the same index, so an
    // addition to one needs its counterpart in the other.
    QStringList& columns = change.columns;
    QStringList& values = change.values;
    if (write.key.isEmpty()) {
        columns << QStringLiteral("m_academy");
        values << addslash(write.academyCode);
        if (!write.fileName.isEmpty()) {
            columns << QStringLiteral("m_item1") << QStringLiteral("m_item1_time");
            values << addslash(write.fileName) << addslash(write.minutes);
        }
        columns << QStringLiteral("m_members") << QStringLiteral("m_appdate");
        values << addslash(write.memberKey) << write.day;
    } else if (!write.fileName.isEmpty()) {
        // A recording that a slot names already stays there (an earlier save
        // wrote it and its reply was lost); a fourth recording of the day
        // replaces the third.
        const QString& name = write.fileName;
        // The name tests must come before those for a free slot. With "a.mp3" in m_item1 and
        // m_item12 empty, saving "a.mp3" again keeps m_item1, while "b.mp3" goes to m_item12.
        const QString slot = write.item1 == name ? QStringLiteral("m_item1")
            : write.item12 == name               ? QStringLiteral("m_item12")
            : write.item13 == name               ? QStringLiteral("m_item13")
            : write.item1.size() < kSlotNameMin  ? QStringLiteral("m_item1")
            : write.item12.size() < kSlotNameMin ? QStringLiteral("m_item12")
                                                 : QStringLiteral("m_item13");
        columns << slot << slot + QStringLiteral("_time");
        values << addslash(write.fileName) << addslash(write.minutes);
    }
    // The figures are written with or without a recording, and the total is summed anew from the
    // three counts stored beside it.
    const DayFigures& f = write.figures;
    columns << QStringLiteral("m_item2") << QStringLiteral("m_item21") << QStringLiteral("m_item22")
            << QStringLiteral("m_item23") << QStringLiteral("m_item3") << QStringLiteral("m_item4")
            << QStringLiteral("m_date");
    values << QString::number(f.speakingTotal()) << addslash(f.speaking1) << addslash(f.speaking2)
           << addslash(f.speaking3) << addslash(f.vocabulary) << addslash(f.listeningMinutes) << QStringLiteral("DATE");
    return change;
}

bool writeRow(Database& db, const RowChange& change)
{
    if (change.key.isEmpty())
        return db.SqlAdd(change.table, change.columns, change.values);
    // The key must be a decimal number within int's range; toInt gives 0 for other text.
    return db.SqlModify(change.table, change.columns, change.values, change.key.toInt());
}
