/*
 * Tests the homework list page and the recording deletion dialog end to end, against a real
 * database, a local FTP server and recorded message boxes. A typical test fills app_list, lists a
 * page, selects a date cell to open the dialog, ticks slots and presses delete, then compares
 * grid, database rows, FTP commands and messages with what it expects. Work runs on the core's
 * thread, so a test waits for the core to go idle after each step before it reads results. The
 * tests that use Fixture get a database and widgets of their own, so they do not depend on each
 * other's order. The last test instead reads the demo database and measures the text on screen.
 */
#include "academy.h"
#include "app/coremessages.h"
#include "fakes.h"
#include "ftptestserver.h"
#include "mainfixture.h"

#include "core/db/statements.h"
#include "core/logincontext.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/homework.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/homework/recordingdeletiondialog.h"
#include "gui/webviewer/browsersetup.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/stringgrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTcpServer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

using Kind = Dialogs::Kind;

// The list page and the dialog hand their work to the core's thread: a
// step is over once the core is idle again (a deletion's list of page 1
// included, which starts before the deletion's own end).
#define SETTLE(f) QTRY_VERIFY_WITH_TIMEOUT(!(f).core.isBusy(), 30000)

// A logged-in student (member key 1) of branch 1 beside another student of
// the same branch (member key 2), on a database of the test's own; the
// homework list page in a page list, the deletion dialog, the main window's
// core, FTP client and job table, wired as the main window wires them.
struct Fixture {
    // Declaration order matters here, as members are destroyed in reverse: the dialog and the list
    // go before the page stack, and those before the job table, the FTP session and the core they
    // were built with. The database is declared first and so goes last.
    TestDatabase tdb;
    mainfixture::TestHome home;
    FakeDialogs dialogs;
    CoreThread core;
    MainFtpSession ftp;
    // Built on the FTP client of the member above, so it has to stay declared after ftp. The
    // callback is empty because no test here waits for it.
    TransferQueue transfer{ftp.client, [] {}};
    QStackedWidget pages;
    // Raw pointers without a delete: the page stack becomes the parent of both widgets in
    // addWidget and destroys them with itself.
    QWidget* firstPage = new QWidget;
    QWidget* listPage = new QWidget;
    // Filled in the constructor's body rather than here, because the list page is built on a
    // widget that must already be in the page stack. It stays null when the test database could
    // not be set up.
    std::unique_ptr<HomeworkListPage> list;
    RecordingDeletionDialog form6{core, ftp, transfer};
    // The keys are text, as the list page takes them, while the helpers also put them unquoted
    // into SQL as numbers. They have to match the order of the two members inserted in the
    // constructor: kim comes first and is 1, lee second and is 2.
    const QString key = QStringLiteral("1");
    const QString otherKey = QStringLiteral("2");

    // Cannot report a failure itself, so it stops early when the database is not valid and leaves
    // list null. A test must therefore check tdb.isValid() before it calls grid() or touches list,
    // which is why that check directly follows each Fixture.
    Fixture()
    {
        coremessages::speakFor(core);
        coremessages::speakFor(ftp);
        if (!tdb.isValid())
            return;
        pages.addWidget(firstPage);
        pages.addWidget(listPage);
        list = std::make_unique<HomeworkListPage>(&pages, listPage, core);
        // A selected date cell reaches the dialog through this signal, with the three file names
        // and the record's key. The dialog is the context object, so the connection ends when the
        // dialog is destroyed.
        QObject::connect(
            list.get(), &HomeworkListPage::deletionRequested, &form6,
            [this](const std::array<QString, 3>& files, const QString& recordKey) { form6.openFor(files, recordKey); });
        // Closes the circle: the dialog reports its deletion and the list goes back to page 1.
        // Without this connection the checks after a deletion would still find the list on the
        // page it was left on.
        QObject::connect(&form6, &RecordingDeletionDialog::recordingsDeleted, list.get(),
                         [this] { list->showFirstPage(); });
        // Both database names of the deployment are the test's own database, so whichever of the
        // two a query goes to, it lands on the rows the test has seeded.
        mainfixture::academyDeployment(tdb.name(), tdb.name());
        mainfixture::applyProfile(core, nullptr, 1);
        mainfixture::setStudent(key);
        tdb.exec("insert into members (m_academy, m_id, m_pw, m_name) values "
                 "('1', 'kim', 'pw1', '김학생'), ('1', 'lee', 'pw2', '이학생')");
    }

    // Dereferences list, so it may be called only once the database was found valid.
    StringGrid* grid() const { return list->grid; }

    // count records of the student, each followed by one of the other
    // student, so that the two students' keys interleave.
    void seed(int count, int firstDay = 0)
    {
        // Needed because the MariaDB sequence table seq_1_to_0 is not empty: it counts down from 1
        // to 0 and would insert two records.
        if (count == 0)
            return;
        // Odd sequence numbers become the student's records, even ones the other student's.
        // seed(5) reads seq_1_to_10: number 9 gives member 1, the date 2024-01-06 (January 1 plus
        // (9 + 1) div 2 = 5 days) and the file 1_rec9.wav; number 10 gives member 2 on the same
        // date. The space in "seq % 2" matters, since arg() would take "%2" for a place marker.
        // The first arg() fills %1 and %2 together, the next two fill %3 and %4.
        const QByteArray sql =
            QStringLiteral(
                "insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time, m_item2, m_text, "
                "m_date) "
                "select '1', if(seq % 2 = 1, %1, %2), '2024-01-01' + interval (%3 + (seq + 1) div 2) day, "
                "concat(if(seq % 2 = 1, %1, %2), '_rec', seq, '.wav'), '3', '5', null, now() from seq_1_to_%4")
                .arg(key, otherKey)
                .arg(firstDay)
                .arg(2 * count)
                .toUtf8();
        // QVERIFY returns from the function it stands in, so a failing insert is recorded as a
        // failure and ends seed, while the calling test runs on to its own next check.
        QVERIFY(tdb.exec(sql));
    }

    // The student's record keys, newest first.
    QStringList keysNewestFirst()
    {
        // Newest means the highest record key, not the latest homework date. deleteSlots relies on
        // this: its record is dated 2024-02-01, later than the seeded ones, yet counts as the
        // oldest because it was inserted first.
        QStringList keys;
        for (const QStringList& row : tdb.rows("select m_no from app_list where m_members = 1 order by m_no desc"))
            keys << row.at(0);
        return keys;
    }

    // The key column of the grid's data rows (the one empty row gives none).
    QStringList gridKeys() const
    {
        // Data rows start at 1, row 0 holds the captions. Blank keys are skipped, so an empty list
        // comes out as an empty result although the grid still has a data row.
        QStringList keys;
        for (int row = 1; row < grid()->gridRowCount(); ++row)
            if (!grid()->cell(HomeworkListPage::KeyColumn, row).isEmpty())
                keys << grid()->cell(HomeworkListPage::KeyColumn, row);
        return keys;
    }

    // An empty list is a grid of two rows, the captions and one blank row. The caption check makes
    // sure that emptying the grid did not take the captions along, and all columns of the blank
    // row must be empty, the hidden key included.
    bool gridShowsOneEmptyRow() const
    {
        if (grid()->gridRowCount() != 2 || grid()->cell(0, 0) != QStringLiteral("번호"))
            return false;
        for (int column = 0; column < HomeworkListPage::ColumnCount; ++column)
            if (!grid()->cell(column, 1).isEmpty())
                return false;
        return true;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test: it fills the table of the slot with the same name, which then runs once per table
// row. As the class is defined in a .cpp file, its moc output has to be included at the end of
// that file.
class TestHomeworkList : public QObject {
    Q_OBJECT

private slots:
    void gridLayout();
    void paging_data();
    void paging();
    void rowContent();
    void boundKeptAfterRecordsAreAdded();
    void headerClickSortsWholeRows();
    void pageStatement();
    void gridClear_data();
    void gridClear();
    void dateCellOpensDialog();
    void reloadingIsNoSelection();

    void deleteSlots_data();
    void deleteSlots();
    void emptyListDeletesNothing();
    void ftpFailureAfterRecordChange_data();
    void ftpFailureAfterRecordChange();
    void refusals_data();
    void refusals();
    void demoListIsLegible();
};

// Looks at the page as built, before anything was listed, so it also pins the starting values that
// the paging tests build on.
void TestHomeworkList::gridLayout()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    // The order is part of the contract: recordings and their minutes alternate from column 3 on,
    // which later checks use when they step through the recordings two columns at a time.
    const QStringList headers = {"번호",        "이름",   "날짜",      "녹음1",      "시간(분)1", "녹음2",
                                 "시간(분)2",   "녹음3",  "시간(분)3", "말하기(회)", "voca(개)",  "mp3듣기(분)",
                                 "homeworkook", "output", "비고",      "키"};
    // The widths add up to 915 and so fit the grid's 945 pixels. The key column is 1 pixel wide:
    // out of the student's sight, yet still a normal cell that the code can read.
    const QList<int> widths = {40, 44, 60, 60, 60, 60, 60, 60, 60, 60, 70, 60, 80, 40, 100, 1};
    QCOMPARE(f.grid()->gridColCount(), 16);
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(f.grid()->cell(c, 0), headers.at(c));
        QCOMPARE(f.grid()->columnWidth(c), widths.at(c));
    }
    QCOMPARE(f.grid()->geometry(), QRect(40, 264, 945, 401));
    QCOMPARE(f.grid()->gridRowCount(), 2);
    QVERIFY(f.grid()->isSortingEnabled());
    QCOMPARE(f.list->previousButton->geometry(), QRect(448, 676, 41, 15));
    QCOMPARE(f.list->nextButton->geometry(), QRect(504, 676, 41, 15));
    QCOMPARE(f.list->deletionHint->text(), QStringLiteral("날짜를 클릭하면 해당 녹음파일을 삭제할수 있습니다."));
    // The number of pages is not known at first. The bound starts far too high so that "next" is
    // not held back, and drops to the real last page once a listing reaches the end.
    QCOMPARE(f.list->pages.lastPageBound, 1000);
}

void TestHomeworkList::paging_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("rowsPerPage"); // walking "next" from page 1 until it stops
    QTest::addColumn<int>("bound");

    // The end shows itself by a page of fewer than 20 rows. With 45 records that is page 3 with
    // its 5 rows. With exactly 40, page 2 is full and reveals nothing, so "next" goes on to an
    // empty page 3 and the bound becomes 3, not 2. With no records page 1 itself is the short
    // page.
    QTest::newRow("no records") << 0 << QList<int>{0} << 1;
    QTest::newRow("45 records") << 45 << QList<int>{20, 20, 5} << 3;
    QTest::newRow("exactly 40 records") << 40 << QList<int>{20, 20, 0} << 3;
    QTest::newRow("exactly 20 records") << 20 << QList<int>{20, 0} << 2;
}

// Walks forward with "next" to the expected last page, tries one step beyond, then walks back with
// "previous" and tries one step before page 1. Each page seen on the way forward is kept, so that
// the way back can be compared with it.
void TestHomeworkList::paging()
{
    QFETCH(int, records);
    QFETCH(QList<int>, rowsPerPage);
    QFETCH(int, bound);

    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    f.seed(records);
    const QStringList all = f.keysNewestFirst();
    QCOMPARE(all.size(), records);

    // The page counter and the page to list are given separately, so the test sets both to the
    // same number before the buttons take over.
    f.list->pages.currentPage = 1;
    f.list->listPage(f.key, 1);
    SETTLE(f);
    QList<QStringList> shown;
    // Has no end condition of its own: it stops at the number of pages the data row expects, or at
    // the first failed check, which returns from the test.
    for (int page = 1;; ++page) {
        QCOMPARE(f.list->pages.currentPage, page);
        const QStringList keys = f.gridKeys();
        shown << keys;
        if (keys.isEmpty()) {
            QVERIFY(f.gridShowsOneEmptyRow());
        } else {
            // One row more than keys because of the captions.
            QCOMPARE(f.grid()->gridRowCount(), keys.size() + 1);
            // The student's records of this page, newest first; column 0
            // counts from 1 on every page.
            QCOMPARE(keys, all.mid((page - 1) * 20, 20));
            for (int row = 1; row <= keys.size(); ++row)
                QCOMPARE(f.grid()->cell(0, row), QString::number(row));
        }
        // Leaves before clicking, so that the grid still shows the last page and the click beyond
        // it can be checked separately below.
        if (page == rowsPerPage.size())
            break;
        f.list->nextButton->click();
        SETTLE(f);
    }
    // Can be checked only after the walk, as it is the last page's short result that lowers the
    // bound from its starting value. For 45 records it is then 3.
    QCOMPARE(f.list->pages.lastPageBound, bound);
    for (int i = 0; i < rowsPerPage.size(); ++i)
        QCOMPARE(shown.at(i).size(), rowsPerPage.at(i));

    // "next" on the last page: page number and grid stay.
    const QStringList last = f.gridKeys();
    // The row count is compared besides the keys because a blank row adds no key: gridKeys alone
    // would not notice blank rows that appeared.
    const int lastRows = f.grid()->gridRowCount();
    f.list->nextButton->click();
    SETTLE(f);
    QCOMPARE(f.list->pages.currentPage, rowsPerPage.size());
    QCOMPARE(f.gridKeys(), last);
    QCOMPARE(f.grid()->gridRowCount(), lastRows);

    // "previous" back to page 1 shows each page again.
    for (int page = rowsPerPage.size() - 1; page >= 1; --page) {
        // Pages count from 1 and the kept lists from 0, hence page - 1 below. Coming back from
        // page 3 of 45 records, page 2 must equal shown.at(1) with its 20 keys.
        f.list->previousButton->click();
        SETTLE(f);
        QCOMPARE(f.list->pages.currentPage, page);
        QCOMPARE(f.gridKeys(), shown.at(page - 1));
    }
    // "previous" on page 1 changes nothing.
    const QStringList first = f.gridKeys();
    f.list->previousButton->click();
    SETTLE(f);
    QCOMPARE(f.list->pages.currentPage, 1);
    QCOMPARE(f.gridKeys(), first);
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Lists one record with its fields filled, but for the third recording, and one that has little
// more than a date, to check which column of the table lands in which cell and that NULL turns
// into an empty cell.
void TestHomeworkList::rowContent()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    // The value 'hidden' in m_apply3 is there to be missing from the grid. The page statement
    // reads 17 columns; m_date and m_apply3 are not shown, which leaves 15, and the running number
    // in column 0 makes the 16 of the grid.
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time, m_item12, "
                       "m_item12_time, m_item13, m_item13_time, m_item2, m_item3, m_item4, m_apply1, m_apply2, "
                       "m_apply3, m_text, m_date) values "
                       "('1', 1, '2024-03-05', '1_20240305101010.wav', '4', '1_20240305111111.wav', '2', null, "
                       "null, '7', '12', '30', 'ok', 'done', 'hidden', '발음 좋음', '2024-03-05 10:00:00'), "
                       "('1', 1, '2024-03-06', null, null, null, null, null, null, null, null, null, null, null, "
                       "null, null, null)"));
    // The record inserted second has the higher key, so it is keys.at(0) and stands in row 1,
    // although the filled record comes first in the insert.
    const QStringList keys = f.keysNewestFirst();
    f.list->listPage(f.key, 1);
    SETTLE(f);
    QCOMPARE(f.grid()->gridRowCount(), 3);
    const QStringList newest = {"1", "김학생", "2024-03-06", "", "", "", "", "",
                                "",  "",       "",           "", "", "", "", keys.at(0)};
    const QStringList older = {"2",          "김학생",
                               "2024-03-05", "1_20240305101010.wav",
                               "4",          "1_20240305111111.wav",
                               "2",          "",
                               "",           "7",
                               "12",         "30",
                               "ok",         "done",
                               "발음 좋음",  keys.at(1)};
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(f.grid()->cell(c, 1), newest.at(c));
        QCOMPARE(f.grid()->cell(c, 2), older.at(c));
    }
}

// Pins that a bound once learned is not raised again. Five records make page 1 short and set the
// bound to 1; with 30 more the student has 35, page 1 is full, and still "next" must not leave
// page 1.
void TestHomeworkList::boundKeptAfterRecordsAreAdded()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    f.seed(5);
    f.list->listPage(f.key, 1);
    SETTLE(f);
    QCOMPARE(f.list->pages.lastPageBound, 1);
    f.seed(30, 100);
    // Page 1 now holds 20 records; the learned bound stays, so "next" stays.
    f.list->listPage(f.key, 1);
    SETTLE(f);
    QCOMPARE(f.gridKeys().size(), 20);
    QCOMPARE(f.list->pages.lastPageBound, 1);
    f.list->showNextPage();
    SETTLE(f);
    QCOMPARE(f.list->pages.currentPage, 1);
    QCOMPARE(f.gridKeys(), f.keysNewestFirst().mid(0, 20));
}

// Sorts by a click on the caption of the speaking count and checks that the record key moves with
// its row. A key left behind would make a later deletion hit another record.
void TestHomeworkList::headerClickSortsWholeRows()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item2) values "
                       "('1', 1, '2024-03-01', '7'), ('1', 1, '2024-03-02', '3'), ('1', 1, '2024-03-03', '5')"));
    // Works as a lookup only because the three counts 7, 3 and 5 differ.
    QHash<QString, QString> keyOf; // speaking count -> record key
    for (const QStringList& row : f.tdb.rows("select m_item2, m_no from app_list"))
        keyOf.insert(row.at(0), row.at(1));
    // The click below needs real header positions, so the list's page is brought to the front and
    // the window has to be exposed first.
    f.pages.setCurrentIndex(1);
    f.pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.pages));
    f.list->listPage(f.key, 1);
    SETTLE(f);
    auto column = [&](int c) {
        QStringList out;
        for (int row = 1; row < f.grid()->gridRowCount(); ++row)
            out << f.grid()->cell(c, row);
        return out;
    };
    QCOMPARE(column(9), (QStringList{"5", "3", "7"})); // newest first, as read

    QHeaderView* header = f.grid()->horizontalHeader();
    // The middle of section 9 in the coordinates of the header's viewport, which is the widget
    // that receives the click.
    const QPoint speaking(header->sectionViewportPosition(9) + header->sectionSize(9) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, speaking);
    const QStringList sorted = column(9);
    // Either direction is accepted, since the test is about rows staying whole and not about which
    // way the first click sorts. There is no wait before this, so the sorting must be done by the
    // time the click returns.
    QVERIFY2(sorted == (QStringList{"3", "5", "7"}) || sorted == (QStringList{"7", "5", "3"}),
             qPrintable(sorted.join(',')));
    // Whole rows move: each row keeps its own record key.
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(f.grid()->cell(HomeworkListPage::KeyColumn, row), keyOf.value(f.grid()->cell(9, row)));
    // A click is no selection: no dialog, no viewer.
    QVERIFY(!f.form6.isVisible());
}

// Compares the text of the statement to the letter, spaces included, and needs no database. The
// page turns into an offset of (3 - 1) * 20 = 40, and page 1 into 0.
void TestHomeworkList::pageStatement()
{
    QCOMPARE(statements::homeworkPage(QStringLiteral("57"), 3, HomeworkListPage::PageSize),
             QStringLiteral("select members.m_name,app_list.m_date,app_list.m_appdate,app_list.m_item1,"
                            "app_list.m_item1_time,app_list.m_item12,app_list.m_item12_time,app_list.m_item13,"
                            "app_list.m_item13_time,app_list.m_item2,app_list.m_item3,app_list.m_item4,"
                            "app_list.m_apply1,app_list.m_apply2,app_list.m_apply3,app_list.m_text,app_list.m_no"
                            " from app_list left join members on app_list.m_members = members.m_no "
                            " where m_members='57' order by m_no desc limit 40,20"));
    QVERIFY(statements::homeworkPage(QStringLiteral("57"), 1, HomeworkListPage::PageSize)
                .endsWith(QLatin1String(" limit 0,20")));
}

// What the blank row is filled with depends on the grid's first caption: under the check-mark
// caption each cell gets "0", under another one it stays empty.
void TestHomeworkList::gridClear_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("filler");
    QTest::newRow("check-mark grid") << QStringLiteral("선택") << QStringLiteral("0");
    QTest::newRow("other grid") << QStringLiteral("번호") << QString();
}

// Fills four data rows and clears them. What must remain is the caption row and one data row, with
// the filler in all three columns and not just in the first.
void TestHomeworkList::gridClear()
{
    QFETCH(QString, header);
    QFETCH(QString, filler);
    StringGrid grid(QStringLiteral("Grid"), nullptr);
    grid.setColumns({header, QStringLiteral("b"), QStringLiteral("c")}, {20, 20, 20});
    for (int row = 1; row <= 4; ++row)
        for (int column = 0; column < 3; ++column)
            grid.setCell(column, row, QStringLiteral("x"));
    StringGridClear(&grid);
    QCOMPARE(grid.gridRowCount(), 2);
    QCOMPARE(grid.cell(0, 0), header);
    for (int column = 0; column < 3; ++column)
        QCOMPARE(grid.cell(column, 1), filler);
}

// Follows one selection from the grid into the dialog: the three file names by slot, with '' as an
// empty slot, and the record's key in the label.
void TestHomeworkList::dateCellOpensDialog()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item12, m_item13) values "
                       "('1', 1, '2024-03-05', '1_a.wav', '', '1_c.wav')"));
    f.list->listPage(f.key, 1);
    SETTLE(f);
    // Ticked before the dialog opens, to show that opening removes ticks left from an earlier use.
    // A leftover tick could delete a recording the student did not choose this time.
    f.form6.deleteCheck1->setChecked(true);
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    QVERIFY(f.form6.isVisible());
    QCOMPARE(f.form6.slotFile(1), QStringLiteral("1_a.wav"));
    QCOMPARE(f.form6.slotFile(2), QString());
    QCOMPARE(f.form6.slotFile(3), QStringLiteral("1_c.wav"));
    QCOMPARE(f.form6.recordKeyLabel->text(), f.keysNewestFirst().at(0));
    QVERIFY(!f.form6.deleteCheck1->isChecked());
    // Other columns open nothing.
    f.form6.hide();
    // Name and key column stand for the columns that are not the date. The dialog is hidden first,
    // as it would otherwise still be visible from the selection before.
    f.grid()->selectCell(1, 1);
    f.grid()->selectCell(HomeworkListPage::KeyColumn, 1);
    QVERIFY(!f.form6.isVisible());
}

void TestHomeworkList::reloadingIsNoSelection()
{
    // The grid's current cell moves when listPage empties the grid; that
    // must not count as the student selecting the date cell of row 1.
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    // 25 records give a full page 1 and five rows on page 2. The cell selected in row 10 therefore
    // no longer exists after paging, and the grid has to move its current cell.
    f.seed(25);
    f.list->listPage(f.key, 1);
    SETTLE(f);
    f.grid()->selectCell(HomeworkListPage::DateColumn, 10);
    QVERIFY(f.form6.isVisible());
    // Kept so that the end of the test can tell whether the dialog was filled again: the label
    // would then show another record's key even if the dialog were hidden.
    const QString key = f.form6.recordKeyLabel->text();
    f.form6.hide();
    f.list->showNextPage();
    SETTLE(f);
    QCOMPARE(f.list->pages.currentPage, 2);
    QVERIFY(!f.form6.isVisible());
    QCOMPARE(f.form6.recordKeyLabel->text(), key);
}

// --- deletion ---------------------------------------------------------------

namespace {

// An FTP server of the test's own holding branch 1's recordings folder,
// with the main window's FTP client pointed at it.
struct Ftp {
    // The folder is known only after start, so files() has a meaning only from then on. deletes()
    // returns the DELE lines in the order the server received them, which lets a test check the
    // order of the slots too.
    FtpTestServer server;
    QString folder;

    // Must run before the dialog's delete button is pressed. It returns false when the server does
    // not start or a file cannot be written in full, and the caller then ends the test.
    bool start(MainFtpSession& ftp, const QStringList& files)
    {
        if (!server.start())
            return false;
        // The folder on disk and remoteRoot below belong together: a file in www/academy_1/appstu
        // is addressed by the client as /www/academy_1/appstu/ and its name. If one changes, the
        // other has to follow.
        folder = server.path(QStringLiteral("www/academy_1/appstu"));
        QDir().mkpath(folder);
        for (const QString& name : files) {
            // The text is 12 bytes long, so any other count means that the write failed. The file
            // is closed at the end of each round, when the object goes out of scope.
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly) || file.write("RIFF....WAVE") != 12)
                return false;
        }
        ftp.client.setHost(QStringLiteral("127.0.0.1"));
        ftp.client.setPort(server.port());
        ftp.client.setUser(QString::fromLatin1(FtpTestServer::User));
        ftp.client.setPassword(QString::fromLatin1(FtpTestServer::Password));
        loginContext().remoteRoot = QStringLiteral("/www/academy_1");
        return true;
    }
    QStringList deletes() const
    {
        QStringList out;
        for (const QString& line : server.recorded())
            if (line.startsWith(QLatin1String("DELE")))
                out << line;
        return out;
    }
    // Sorted by name, so a list it is compared with has to be in name order as well.
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

// Ticks the boxes named by a text such as "13" (slots 1 and 3).
void tick(RecordingDeletionDialog& form, const QString& which)
{
    // Sets all three boxes, so a slot that the text does not name is unticked and nothing remains
    // from an earlier call. An empty text unticks all.
    form.deleteCheck1->setChecked(which.contains(QLatin1Char('1')));
    form.deleteCheck2->setChecked(which.contains(QLatin1Char('2')));
    form.deleteCheck3->setChecked(which.contains(QLatin1Char('3')));
}

} // namespace

void TestHomeworkList::deleteSlots_data()
{
    QTest::addColumn<QStringList>("names"); // slots 1-3; "NULL" for a NULL column
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("cleared"); // the slots the statement names

    // "ticked" is what the student chooses, "cleared" what may change. They differ where a ticked
    // slot holds no file: with slot 2 empty and "23" ticked, slot 3 alone is cleared. In the last
    // row nothing is left to clear, and the deletion still ends with the normal notice.
    const QStringList three = {"1_a.wav", "1_b.wav", "1_c.wav"};
    QTest::newRow("slot 2 of three") << three << "2"
                                     << "2";
    QTest::newRow("all three") << three << "123"
                               << "123";
    QTest::newRow("ticked empty slot skipped") << QStringList{"1_a.wav", "", "1_c.wav"} << "23"
                                               << "3";
    QTest::newRow("ticked NULL slot skipped") << QStringList{"NULL", "1_b.wav", "1_c.wav"} << "12"
                                              << "2";
    QTest::newRow("only empty slots ticked") << QStringList{"", "NULL", "1_c.wav"} << "12"
                                             << "";
}

// Runs a whole deletion from list page 2 and then checks each place it touches: the message, the
// record, the other student's rows, the FTP commands, the remaining files and the list.
void TestHomeworkList::deleteSlots()
{
    QFETCH(QStringList, names);
    QFETCH(QString, ticked);
    QFETCH(QString, cleared);

    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    Ftp ftp;
    QStringList files;
    // NULL and empty names stand for no recording, so the server gets no file for them.
    for (const QString& n : names)
        if (n != QLatin1String("NULL") && !n.isEmpty())
            files << n;
    QVERIFY2(ftp.start(f.ftp, files), qPrintable(ftp.server.error()));

    // 25 records of the student, the one to edit the oldest (on list page 2),
    // and one of the other student that must stay as it is.
    auto literal = [](const QString& n) { return n == QLatin1String("NULL") ? n : "'" + n + "'"; };
    // Inserted before the seeding, so this record has the student's lowest key. With the 20 seeded
    // ones that makes 21, and list page 2 holds this record alone. The lambda above leaves NULL
    // unquoted, so that the column is really NULL and not the text.
    QVERIFY(f.tdb.exec(QStringLiteral("insert into app_list (m_academy, m_members, m_appdate, m_item1, "
                                      "m_item1_time, m_item12, m_item12_time, m_item13, m_item13_time, m_item2, "
                                      "m_item21, m_item3, m_item4) values ('1', 1, '2024-02-01', %1, '3', %2, '4', "
                                      "%3, '5', '6', '7', '8', '9'), ('1', 2, '2024-02-01', '2_x.wav', '3', "
                                      "'2_y.wav', '4', '2_z.wav', '5', '6', '7', '8', '9')")
                           .arg(literal(names[0]), literal(names[1]), literal(names[2]))
                           .toUtf8()));
    f.seed(20, 10);
    // Takes each column of the other student's rows, the modification date included, so that even
    // an update that leaves the visible values alone would show.
    const QList<QStringList> otherBefore = f.tdb.rows("select * from app_list where m_members = 2 order by m_no");
    const QString key = f.keysNewestFirst().constLast();

    // Puts another page of the stack in front, so that the check for index 1 at the end proves
    // that the deletion brought the list forward.
    f.pages.setCurrentIndex(0);
    f.list->pages.currentPage = 2;
    f.list->listPage(f.key, 2);
    SETTLE(f);
    QCOMPARE(f.gridKeys(), QStringList{key});
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    QVERIFY(f.form6.isVisible());
    QCOMPARE(f.form6.recordKeyLabel->text(), key);

    // Built from "cleared" and not from "ticked", because a slot without a file must not appear in
    // the statement. '1' + s turns the index 0 to 2 into the slot's digit.
    std::array<bool, 3> chosen{};
    for (int s = 0; s < 3; ++s)
        chosen[s] = cleared.contains(QChar('1' + s));
    QString expected = QStringLiteral("update app_list set ");
    // Each piece can end in a comma since the modification date follows in any case. For slot 3
    // alone the text reads: update app_list set  m_item13='',m_item13_time='', m_modify_date=now()
    // and the key's condition. With no slot chosen it stays a valid statement that sets the date.
    const char* const pieces[3] = {" m_item1='',m_item1_time='',", " m_item12='',m_item12_time='',",
                                   " m_item13='',m_item13_time='',"};
    for (int s = 0; s < 3; ++s)
        if (chosen[s])
            expected += QLatin1String(pieces[s]);
    expected += " m_modify_date=now() where m_no='" + key + "'";
    QCOMPARE(usecases::deletionStatement(chosen, key), expected);

    tick(f.form6, ticked);
    f.form6.deleteButton->click();
    SETTLE(f);

    // The messages: only the final notice.
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages.at(0).kind, Kind::Ok);
    QCOMPARE(f.dialogs.messages.at(0).text, QStringLiteral("삭제 되었습니다."));
    QVERIFY(!f.form6.isVisible());

    // The record: cleared slots hold '' in both columns; the rest stays.
    const QStringList row =
        f.tdb
            .rows("select m_item1, m_item1_time, m_item12, m_item12_time, m_item13, m_item13_time, m_item2, "
                  "m_item21, m_item3, m_item4, m_modify_date is not null from app_list where m_no = "
                  + key.toUtf8())
            .value(0);
    QCOMPARE(row.size(), 11);
    // The minutes of the three slots as inserted above. In the row that was read, slot s has its
    // name at 2 * s and its minutes at 2 * s + 1, so slot 2 (s = 1) is at 2 and 3.
    const QStringList times = {"3", "4", "5"};
    for (int s = 0; s < 3; ++s) {
        // A NULL column is expected as a null string. QCOMPARE takes null and empty strings as
        // equal, so this branch checks that there is no name, not which of the two it is.
        const QString name = names[s] == QLatin1String("NULL") ? QString() : names[s];
        if (chosen[s]) {
            QCOMPARE(row[2 * s], QString(""));
            // The comparison above would accept a null string too. This line is what demands a
            // stored '' in a cleared slot.
            QVERIFY(!row[2 * s].isNull());
            QCOMPARE(row[2 * s + 1], QString(""));
        } else {
            QCOMPARE(row[2 * s], name);
            QCOMPARE(row[2 * s + 1], times[s]);
        }
    }
    QCOMPARE(row.mid(6, 4), (QStringList{"6", "7", "8", "9"}));
    // The expression "is not null" comes back as 1. It holds for each data row, also for the one
    // in which no slot is cleared.
    QCOMPARE(row[10], QStringLiteral("1"));
    QCOMPARE(f.tdb.rows("select * from app_list where m_members = 2 order by m_no"), otherBefore);

    // The server: one DELE per cleared slot, in slot order; only those files gone.
    QStringList deletes;
    // Starts from the files put on the server and loses the names of the cleared slots. It is
    // sorted before the comparison because files() returns name order.
    QStringList left = files;
    for (int s = 0; s < 3; ++s) {
        if (chosen[s]) {
            deletes << "DELE /www/academy_1/appstu/" + names[s];
            left.removeAll(names[s]);
        }
    }
    QCOMPARE(ftp.deletes(), deletes);
    left.sort();
    QCOMPARE(ftp.files(), left);
    QVERIFY(!f.ftp.client.isConnected());

    // The list is back on page 1, shown.
    QCOMPARE(f.pages.currentIndex(), 1);
    QCOMPARE(f.list->pages.currentPage, 1);
    QCOMPARE(f.gridKeys(), f.keysNewestFirst().mid(0, 20));
}

// The student has no record, while the table holds one of the other student. Selecting the date in
// the blank row still opens the dialog, with an empty key and empty slots, and pressing delete
// with all boxes ticked must change neither the table nor the server.
void TestHomeworkList::emptyListDeletesNothing()
{
    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    Ftp ftp;
    QVERIFY2(ftp.start(f.ftp, {"2_x.wav"}), qPrintable(ftp.server.error()));
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time) values "
                       "('1', 2, '2024-02-01', '2_x.wav', '3')"));
    const QList<QStringList> before = f.tdb.rows("select * from app_list");

    f.list->listPage(f.key, 1);
    SETTLE(f);
    QVERIFY(f.gridShowsOneEmptyRow());
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    QVERIFY(f.form6.isVisible());
    QCOMPARE(f.form6.recordKeyLabel->text(), QString());
    for (int s = 1; s <= 3; ++s)
        QCOMPARE(f.form6.slotFile(s), QString());
    // With an empty key the condition is m_no='', which matches no record, so the other student's
    // row stays as it was. The comparison with "before" further down confirms it.
    QCOMPARE(usecases::deletionStatement({false, false, false}, QString()),
             QStringLiteral("update app_list set  m_modify_date=now() where m_no=''"));

    tick(f.form6, "123");
    f.form6.deleteButton->click();
    SETTLE(f);
    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("삭제 되었습니다.")});
    QCOMPARE(f.dialogs.messages.at(0).kind, Kind::Ok);
    QCOMPARE(f.tdb.rows("select * from app_list"), before);
    QVERIFY(ftp.deletes().isEmpty());
    QCOMPARE(ftp.files(), QStringList{"2_x.wav"});
    QVERIFY(!f.form6.isVisible());
}

void TestHomeworkList::ftpFailureAfterRecordChange_data()
{
    // The server's content before the deletion and, as a failed deletion removes nothing here,
    // also after it.
    QTest::addColumn<QStringList>("onServer"); // the recordings folder's files
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QStringList>("record"); // m_item1, m_item12, m_item12_time, m_item13, m_item13_time after
    QTest::addColumn<QStringList>("deletes");

    // Slot 2's file is no longer on the server: its DELE fails and ends the
    // deletion there, so slot 3's file stays although its slot was emptied.
    QTest::newRow("file already gone") << QStringList{"1_a.wav", "1_c.wav"} << true << "23"
                                       << QStringList{"1_a.wav", "", "", "", ""}
                                       << QStringList{"DELE /www/academy_1/appstu/1_b.wav"};
    // Nothing answers on the FTP server's address: no file is deleted.
    QTest::newRow("server unreachable") << QStringList{"1_a.wav", "1_b.wav", "1_c.wav"} << false << "13"
                                        << QStringList{"", "1_b.wav", "4", "", ""} << QStringList{};
}

// Pins the order of a deletion: the record is changed first, the files follow. When the FTP part
// fails, the slots are therefore already empty in the database, and the student gets an error in
// place of the final notice.
void TestHomeworkList::ftpFailureAfterRecordChange()
{
    QFETCH(QStringList, onServer);
    QFETCH(bool, reachable);
    QFETCH(QString, ticked);
    QFETCH(QStringList, record);
    QFETCH(QStringList, deletes);

    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    Ftp ftp;
    QVERIFY2(ftp.start(f.ftp, onServer), qPrintable(ftp.server.error()));
    if (!reachable) {
        // A port that was free a moment ago: the connect is refused.
        QTcpServer gone;
        // Listening without a port number makes the system choose a free one. The number has to be
        // read before close, since a closed server reports port 0.
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        f.ftp.client.setPort(gone.serverPort());
        gone.close();
    }
    f.seed(20, 10);
    // Inserted after the seeding, so it has the highest key of the student's 21 records and stands
    // in row 1 of page 1.
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time, m_item12, "
                       "m_item12_time, m_item13, m_item13_time) values "
                       "('1', 1, '2024-05-01', '1_a.wav', '3', '1_b.wav', '4', '1_c.wav', '5')"));
    const QString key = f.keysNewestFirst().constFirst();
    f.list->listPage(f.key, 1);
    SETTLE(f);
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    QCOMPARE(f.form6.recordKeyLabel->text(), key);
    // Stand on list page 2 of another page of the page list when deleting,
    // to see the list come back on page 1.
    f.list->showNextPage();
    // The dialog stays open while the list moves on. It keeps the key it was opened with, so the
    // deletion still concerns the record from page 1.
    SETTLE(f);
    QCOMPARE(f.list->pages.currentPage, 2);
    QVERIFY(f.gridKeys() != f.keysNewestFirst().mid(0, 20));
    f.pages.setCurrentIndex(0);

    tick(f.form6, ticked);
    f.form6.deleteButton->click();
    SETTLE(f);

    // The record was changed first: the ticked slots are empty.
    QCOMPARE(f.tdb
                 .rows("select m_item1, m_item12, m_item12_time, m_item13, m_item13_time from app_list where m_no = "
                       + key.toUtf8())
                 .value(0),
             record);
    QCOMPARE(ftp.deletes(), deletes);
    // Not even a login may have reached the test server, which shows that the client used the
    // refused port.
    if (!reachable)
        QVERIFY(ftp.server.recorded().isEmpty());
    QCOMPARE(ftp.files(), onServer);
    // The student is told that the server still holds the files; the dialog
    // stays for another try.
    QCOMPARE(f.dialogs.texts(),
             QStringList{QStringLiteral("녹음파일을 서버에서 삭제하지 못했습니다.잠시후에 다시 시도해주세요.")});
    QCOMPARE(f.dialogs.messages.at(0).kind, Kind::Error);
    QVERIFY(f.form6.isVisible());
    // The list shows page 1 as the record now is.
    QCOMPARE(f.pages.currentIndex(), 1);
    QCOMPARE(f.list->pages.currentPage, 1);
    QCOMPARE(f.gridKeys(), f.keysNewestFirst().mid(0, 20));
    // The changed record is still in row 1, as its key stays the highest.
    QCOMPARE(f.grid()->cell(HomeworkListPage::KeyColumn, 1), key);
    for (int s = 0; s < 3; ++s) {
        // The expected record has no minutes for slot 1, so its names are at 0, 1 and 3: slot 1 is
        // a case of its own, and 2 * s - 1 gives 1 and 3 for the others. In the grid the names are
        // two columns apart.
        const int column = HomeworkListPage::Recording1 + 2 * s;
        QCOMPARE(f.grid()->cell(column, 1), record.at(s == 0 ? 0 : 2 * s - 1));
    }
    // The connection is not left open behind the failure, and the job
    // table's flag is down again.
    QVERIFY(!f.ftp.client.isConnected());
    QVERIFY(!f.transfer.isBusy());
}

void TestHomeworkList::refusals_data()
{
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<bool>("transferRunning");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    // The second row sets the order of the checks: with no box ticked and a transfer running, the
    // missing tick is what the student hears about. The kind is stored as int, a type that test
    // data columns take without registration.
    QTest::newRow("no box ticked") << "" << false << int(Kind::Error) << "삭제할 녹음파일을 선택해주세요.";
    QTest::newRow("no box ticked during a transfer")
        << "" << true << int(Kind::Error) << "삭제할 녹음파일을 선택해주세요.";
    QTest::newRow("transfer running") << "1" << true << int(Kind::Notice) << "업/다운로드 중에는 사용할수 없습니다.";
}

// A refused deletion shows exactly one message, leaves the dialog open and touches neither the
// database nor the server. Both reasons for a refusal run through the same steps.
void TestHomeworkList::refusals()
{
    QFETCH(QString, ticked);
    QFETCH(bool, transferRunning);
    QFETCH(int, kind);
    QFETCH(QString, message);

    Fixture f;
    QVERIFY2(f.tdb.isValid(), qPrintable(f.tdb.error()));
    Ftp ftp;
    QVERIFY2(ftp.start(f.ftp, {"1_a.wav"}), qPrintable(ftp.server.error()));
    QVERIFY(f.tdb.exec("insert into app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time) values "
                       "('1', 1, '2024-02-01', '1_a.wav', '3')"));
    const QList<QStringList> before = f.tdb.rows("select * from app_list");
    f.list->listPage(f.key, 1);
    SETTLE(f);
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    // Marks the job table as busy without a real transfer. endQueue below takes the mark away
    // again before the dialog is used further.
    if (transferRunning)
        f.transfer.holdBusy();

    tick(f.form6, ticked);
    f.form6.deleteButton->click();
    SETTLE(f);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(int(f.dialogs.messages.at(0).kind), kind);
    QCOMPARE(f.dialogs.messages.at(0).text, message);
    QVERIFY(f.form6.isVisible());
    QCOMPARE(f.tdb.rows("select * from app_list"), before);
    QVERIFY(ftp.server.recorded().isEmpty());
    if (transferRunning)
        f.transfer.endQueue();
    QVERIFY(!f.core.isBusy());

    // Cancel closes the dialog, which stays for the next use.
    f.form6.cancelButton->click();
    QVERIFY(!f.form6.isVisible());
    // The same cell is already the current one from the first selection. Selecting it again must
    // open the dialog anyway, or a student who cancelled could not return to the same record.
    f.grid()->selectCell(HomeworkListPage::DateColumn, 1);
    QVERIFY(f.form6.isVisible());
}

// Page 1 of the demo academy's 김민준 (member 1 of branch 1, 23 days of
// homework) at the columns' own widths: every date fits its 60 pixels whole,
// as measured with the grid's font; a recording's name is longer than any
// 60 pixels can show legibly, so it is cut and shown whole as the tooltip.
void TestHomeworkList::demoListIsLegible()
{
    // Builds its own few objects instead of a Fixture, because it reads the demo databases named
    // in the environment and needs neither the FTP client nor the dialog. The list is declared
    // after the page stack and so is destroyed before the widgets it works on.
    mainfixture::TestHome home;
    FakeDialogs dialogs;
    CoreThread core;
    QStackedWidget pages;
    auto* page = new QWidget;
    pages.addWidget(page);
    HomeworkListPage list(&pages, page, core);
    mainfixture::academyDeployment(academyEnv("ACADEMY_DB_NAME_A"), academyEnv("ACADEMY_DB_NAME_B"));
    mainfixture::applyProfile(core, nullptr, 1);
    mainfixture::setStudent(QStringLiteral("1"));
    // Has to exist before listPage is called, since a spy counts only signals sent after its
    // creation. The signal's first argument tells whether the listing succeeded.
    QSignalSpy listed(&list, &HomeworkListPage::pageListed);
    list.listPage(QStringLiteral("1"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, 30000);
    QCOMPARE(listed.at(0).at(0).toBool(), true);
    StringGrid* grid = list.grid;
    // A full page of 20 rows and the captions, which the 23 days of homework are enough for.
    QCOMPARE(grid->gridRowCount(), 21);
    // Large enough for the whole grid, which ends at 40 + 945 = 985 across and 264 + 401 = 665
    // down.
    pages.resize(1026, 770);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));

    // What a cell of a column leaves for its text: the column less its grid
    // line and the style's margin on either side.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    // Example: with a style margin of 2 the line above gives 3, and a 60 pixel column leaves 60 -
    // 1 - 2 * 3 = 53 pixels for its text.
    auto room = [&](int column) { return grid->columnWidth(column) - 1 - 2 * margin; };
    const QFontMetrics metrics(grid->font());
    QCOMPARE(grid->columnWidth(HomeworkListPage::DateColumn), 60);
    int recordings = 0;
    for (int row = 1; row < grid->gridRowCount(); ++row) {
        const QString date = grid->cell(HomeworkListPage::DateColumn, row);
        QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(date).hasMatch(), qPrintable(date));
        // Measures the text independently of the grid, so that isCut is checked against a second
        // calculation and not just against itself.
        QVERIFY2(metrics.horizontalAdvance(date) <= room(HomeworkListPage::DateColumn),
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                .arg(date)
                                .arg(metrics.horizontalAdvance(date))
                                .arg(room(HomeworkListPage::DateColumn))));
        QVERIFY(!grid->isCut(HomeworkListPage::DateColumn, row));
        QVERIFY(grid->toolTipAt(HomeworkListPage::DateColumn, row).isEmpty());
        QVERIFY(!grid->isCut(1, row)); // the student's name
        for (int column : {HomeworkListPage::Recording1, HomeworkListPage::Recording2, HomeworkListPage::Recording3}) {
            const QString name = grid->cell(column, row);
            if (name.isEmpty())
                continue;
            // Counted because rows without a recording are skipped: without the check after the
            // loop, a list with no recordings at all would pass.
            ++recordings;
            QVERIFY(metrics.horizontalAdvance(name) > room(column));
            QVERIFY(grid->isCut(column, row));
            QCOMPARE(grid->toolTipAt(column, row), name);
        }
        // The minutes fit their cells: no tooltip.
        QVERIFY(grid->toolTipAt(HomeworkListPage::Recording1 + 1, row).isEmpty());
    }
    // More than 20 recordings in 20 rows means that at least one row has more than one, so a
    // column beyond the first was tested too.
    QVERIFY(recordings > 20);

    // The tooltip as the pointer rests on a cell: the whole name over a
    // recording, none over a date.
    auto hover = [&](int column, int row) {
        // The model has no caption row, so grid row 1 is model row 0.
        const QPoint at = grid->visualRect(grid->model()->index(row - 1, column)).center();
        // Sending the event by hand takes the place of a resting pointer and its delay. It carries
        // the position twice, in the viewport and on the screen.
        QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(hover(HomeworkListPage::Recording1, 1), grid->cell(HomeworkListPage::Recording1, 1));
    // The result is ignored because the tooltip of the recording may still be visible at this
    // moment. The next line waits until it is gone.
    hover(HomeworkListPage::DateColumn, 1);
    QTRY_VERIFY(!QToolTip::isVisible()); // a tooltip leaves after a moment
    // Every caption fits its column, all but the 1-pixel key's.
    for (int column = 0; column < HomeworkListPage::KeyColumn; ++column)
        QVERIFY2(!grid->isCut(column, 0), qPrintable(grid->cell(column, 0)));
    // At 1 pixel the caption is sure to be cut, so the tooltip has to give it whole, as for a
    // recording's name.
    QCOMPARE(grid->toolTipAt(HomeworkListPage::KeyColumn, 0), QStringLiteral("키"));
    pages.hide();
}

// Written out in place of Qt's ready-made test main because two steps have to come before the
// application object exists.
int main(int argc, char* argv[])
{
    // The platform is read when QApplication is created, so it must be set by then. A value from
    // outside wins, which allows a run on a real screen; otherwise no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    webviewer::prepareBeforeApplication();
    QApplication app(argc, argv);
    TestHomeworkList test;
    // Returns the number of failed tests, so the process ends with 0 only when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homeworklist.moc"
