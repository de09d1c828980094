// The materials page: the level and title filters of the list, its paging,
// the download box, and downloads into the folder the student chose.

#include "academy.h"
#include "fakes.h"
#include "ftptestserver.h"
#include "mainfixture.h"
#include "testdata.h"

#include "app/mainwindow.h"
#include "core/ftp/ftpclient.h"
#include "core/logincontext.h"
#include "core/transfer/download.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "gui/materials/materialspage.h"
#include "gui/widgets/stringgrid.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using testdata::sqlQuoted;

// Draws a new seed on each call, so a test that wants to compare contents later has to keep the
// bytes it wrote or read them back from the server's folder.
QByteArray randomBytes(int size)
{
    return testdata::sampleBytes(size, QRandomGenerator::global()->generate());
}

// Gives a marker instead of empty bytes when the file cannot be opened, so that a missing file
// does not compare equal to an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The page hands its lists to the core's thread: a step is over once the
// core is idle again.
#define SETTLE() QTRY_VERIFY_WITH_TIMEOUT(!m_form->core().isBusy(), 30000)

// One of the three file slots of a material, as text, since addMaterial writes the fields straight
// into the SQL. A default File is an empty slot.
struct File {
    QString displayName;
    QString serverName;
    QString sizeKb;
};

} // namespace

// One database, FTP server and main window serve the whole run, while init() clears the table and
// the page's inputs in between. A test adds rows, drives the page, waits with SETTLE() and then
// reads the grid. Qt Test runs the slots in the order declared here and takes the rows for a test
// from the slot of the same name ending in _data.
class TstMaterials : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void levelMatch_data();
    void levelMatch();
    void emptySearchListsAllOfAcademyAndLevel();
    void titleSearch_data();
    void titleSearch();
    void enterSearchesOnlyWithText();
    void fullPageThenEmptyPageSetsBound();
    void shortPageSetsBoundAndNumbersRestart();
    void previousOnFirstPageChangesNothing();
    void openingThePageResetsPageAndBound();
    void downloadBoxCaptions();
    void emptyListSelectionDoesNothing();
    void titleSelectionKeepsChosenMaterial();
    void clickedMaterialIsDownloaded_data();
    void clickedMaterialIsDownloaded();
    void refusedWhileTransferRuns();
    void cancelledFolderLeavesTableAlone();
    void nothingCheckedAsksForFiles();
    void twoCheckedFilesDownloadInSlotOrder();
    void localNameInsideFolder_data();
    void localNameInsideFolder();
    void halfPresentFileIsResumed();
    void demoListIsLegible();

private:
    int addMaterial(const QString& level, const QString& title, const QList<File>& files = {},
                    const QString& academy = QStringLiteral("1"));
    QStringList listedTitles() const;
    QString remoteFile(const QString& serverName) const;
    void chooseFile(int slot, const File& file, const QString& title = QStringLiteral("교재"));
    QStringList finishedDownloadInTable();

    std::unique_ptr<TestDatabase> m_db;
    FtpTestServer m_ftp;
    std::unique_ptr<mainfixture::TestHome> m_home;
    // Takes the place of the real dialogs: it records the messages shown and hands out the folders
    // queued in folderAnswers, one for each request.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<LoginWindow> m_login;
    // Borrowed from m_form, which owns the page: not to be used once cleanupTestCase has reset the
    // window.
    MaterialsPage* m_page = nullptr;
    QTemporaryDir m_downloads; // where finishedDownloadInTable's file goes
};

void TstMaterials::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    // The folder that remoteFile() points into. Tests write there on disk, and the client reaches
    // the same place as /www/academy_1/datastu.
    QVERIFY(QDir().mkpath(m_ftp.path(QStringLiteral("www/academy_1/datastu"))));

    m_home = std::make_unique<mainfixture::TestHome>();
    DeploymentSettings d = mainfixture::academyDeployment(m_db->name(), m_db->name());
    // Both profiles get the local server, so a transfer goes there whichever of the two is
    // applied.
    for (ServerProfile* p : {&d.profileA, &d.profileB}) {
        p->ftpHost = QStringLiteral("127.0.0.1");
        p->ftpPort = m_ftp.port();
        p->ftpUser = QString::fromLatin1(FtpTestServer::User);
        p->ftpPassword = QString::fromLatin1(FtpTestServer::Password);
    }
    // Set before the window is built, so that nothing made from here on sees other settings.
    setDeployment(d);
    m_dialogs = std::make_unique<FakeDialogs>();
    m_form = std::make_unique<MainWindow>();
    // Started up as the program starts it, so that the window can be shown;
    // the start-up reads the (empty) install folder's settings, which give
    // way to the test's own again.
    m_login = std::make_unique<LoginWindow>();
    m_form->loginWindow = m_login.get();
    m_login->setTargets(m_form->loginTargets());
    m_form->startUp();
    setDeployment(d);
    // No login is run here, so the test enables the window itself: Qt gives no mouse clicks to
    // disabled widgets, and clickedMaterialIsDownloaded needs them.
    m_form->setEnabled(true);
    mainfixture::applyProfile(m_form->core(), &m_form->ftp(), 1);
    // Academy 1, level 3. addMaterial's default academy and the level "3" used throughout the
    // tests match this student; a row with another academy or level stays out of the list.
    mainfixture::setStudent(QStringLiteral("1"), QStringLiteral("3"));
    m_page = m_form->materialsPage();
    QVERIFY(m_page);
}

// Runs before each data row too, not just once for each test function, so rows of one data set do
// not show up in the next.
void TstMaterials::init()
{
    QVERIFY(m_db->exec("delete from da_list"));
    m_dialogs->clear();
    // An answer can be left over: refusedWhileTransferRuns ends with one still queued. The next
    // download would take it as its folder, and cancelledFolderLeavesTableAlone relies on there
    // being none.
    m_dialogs->folderAnswers.clear();
    m_page->searchText->clear();
    for (QCheckBox* box : {m_page->fileCheck1, m_page->fileCheck2, m_page->fileCheck3})
        box->setChecked(false);
    // A transfer or listing still under way from the test before would change the grid or the job
    // table in the middle of this one, so the test stops here instead.
    QVERIFY(!m_form->transfer().isBusy());
    QVERIFY(!m_form->core().isBusy());
}

// The window goes first because it points at the login window and works with the dialogs and the
// database; the database goes last.
void TstMaterials::cleanupTestCase()
{
    m_form.reset();
    m_login.reset();
    m_dialogs.reset();
    m_home.reset();
    m_db.reset();
}

// Adds one row to da_list and returns its number, or 0 when the insert fails, so that callers can
// wrap the call in QVERIFY. The highest m_no is taken to be the new row's, which holds as long as
// numbers rise with each insert.
int TstMaterials::addMaterial(const QString& level, const QString& title, const QList<File>& files,
                              const QString& academy)
{
    QByteArray sql = "insert into da_list (m_academy,m_level,m_title,m_file1name,m_file1,m_size1,m_file2name,"
                     "m_file2,m_size2,m_file3name,m_file3,m_size3) values ("
        + sqlQuoted(academy) + ',' + sqlQuoted(level) + ',' + sqlQuoted(title);
    for (int i = 0; i < 3; ++i) {
        // QList::value gives a default File past the end of the list, so a material with one file
        // still supplies values for all twelve columns.
        const File f = files.value(i);
        sql += ',' + sqlQuoted(f.displayName) + ',' + sqlQuoted(f.serverName) + ',' + sqlQuoted(f.sizeKb);
    }
    sql += ')';
    if (!m_db->exec(sql))
        return 0;
    return m_db->rows("select max(m_no) from da_list").value(0).value(0).toInt();
}

// Collects the titles from top to bottom. Row 0 is the header, and an empty list still has one
// blank row, so a row counts only if its key cell is filled: with gridRowCount() at 2 and no key,
// the result is empty.
QStringList TstMaterials::listedTitles() const
{
    QStringList titles;
    for (int row = 1; row < m_page->grid->gridRowCount(); ++row)
        if (!m_page->grid->cell(MaterialsPage::Key, row).isEmpty())
            titles << m_page->grid->cell(MaterialsPage::Title, row);
    return titles;
}

// The path on disk behind a serverName of academy 1. A test writes its file here before the
// download asks for it.
QString TstMaterials::remoteFile(const QString& serverName) const
{
    return m_ftp.path(QStringLiteral("www/academy_1/datastu/") + serverName);
}

// A material can name several levels, separated by '|'. The student's level 3 has to match a whole
// entry, wherever it stands in the list.
void TstMaterials::levelMatch_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("listed");
    QTest::newRow("3") << "3" << true;
    QTest::newRow("1|3|5") << "1|3|5" << true;
    QTest::newRow("3|7") << "3|7" << true;
    QTest::newRow("5|3") << "5|3" << true;
    // 13 and 1|33 contain the digit 3 but no entry that is 3, so a plain substring search would
    // list them wrongly.
    QTest::newRow("13") << "13" << false;
    QTest::newRow("1|33") << "1|33" << false;
    QTest::newRow("2|4") << "2|4" << false;
    QTest::newRow("empty") << "" << false;
}

void TstMaterials::levelMatch()
{
    QFETCH(QString, level);
    QFETCH(bool, listed);
    // The title carries the level, so the comparison below also shows that the listed row is the
    // one added here.
    QVERIFY(addMaterial(level, QStringLiteral("레벨 ") + level));
    m_page->openAtFirstPage();
    SETTLE();
    QCOMPARE(listedTitles(), listed ? QStringList{QStringLiteral("레벨 ") + level} : QStringList{});
}

// Five rows go in, one of another academy and one of another level. The other three must come back
// in the reverse of the order they were added.
void TstMaterials::emptySearchListsAllOfAcademyAndLevel()
{
    addMaterial("3", "첫째");
    addMaterial("2|3", "둘째");
    addMaterial("3", "다른 지점", {}, "2");
    addMaterial("4", "다른 레벨");
    addMaterial("3|9", "셋째");
    m_page->openAtFirstPage();
    SETTLE();
    // Newest first, numbered from 1.
    QCOMPARE(listedTitles(), (QStringList{"셋째", "둘째", "첫째"}));
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(m_page->grid->cell(MaterialsPage::No, row), QString::number(row));
}

// The searches hold characters that mean something to SQL or to LIKE, and each must be taken as
// plain text. The titles they look for are added in titleSearch().
void TstMaterials::titleSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("single quote") << "'" << QStringList{"it's mine"};
    QTest::newRow("backslash") << "\\" << QStringList{"a\\b path"};
    QTest::newRow("double quote") << "\"" << QStringList{"quote\"d"};
    // Taken as a wildcard, the percent sign would list all eight titles.
    QTest::newRow("percent") << "%" << QStringList{"50% off"};
    // As a wildcard, "50%" would find "50 off" as well, which is why that title is among the test
    // data.
    QTest::newRow("percent in text") << "50%" << QStringList{"50% off"};
    // An underscore that stands for any character would also match "filexname"; only "file_name"
    // has a real one.
    QTest::newRow("underscore") << "e_n" << QStringList{"file_name"};
    // If the quote ended the SQL text early, the condition would be true for every row and the
    // list would be full instead of empty.
    QTest::newRow("injection") << "' or '1'='1" << QStringList{};
    QTest::newRow("korean") << "교재" << QStringList{"듣기 교재"};
    // No filter: all eight titles, in the reverse of the order in which titleSearch() adds them.
    QTest::newRow("empty") << "" << QStringList{"듣기 교재", "quote\"d", "filexname", "file_name",
                                                "50 off",    "50% off",  "a\\b path", "it's mine"};
}

void TstMaterials::titleSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, found);
    for (const char* title :
         {"it's mine", "a\\b path", "50% off", "50 off", "file_name", "filexname", "quote\"d", "듣기 교재"})
        QVERIFY(addMaterial("3", QString::fromUtf8(title)));
    m_page->searchText->setText(search);
    m_page->search();
    SETTLE();
    QCOMPARE(listedTitles(), found);
    QCOMPARE(m_page->currentPage(), 1);
}

void TstMaterials::enterSearchesOnlyWithText()
{
    addMaterial("3", "plain");
    addMaterial("3", "other");
    m_page->openAtFirstPage();
    SETTLE();
    QCOMPARE(listedTitles().size(), 2);

    m_page->searchText->setText("plain");
    QTest::keyClick(m_page->searchText, Qt::Key_Return);
    SETTLE();
    QCOMPARE(listedTitles(), QStringList{"plain"});
    // The key reaches the box itself too: the text stays as typed.
    QCOMPARE(m_page->searchText->text(), QStringLiteral("plain"));

    // Enter in an empty box lists nothing anew.
    m_page->searchText->clear();
    // The keypad's Enter, where the search above used Return. A listing with the box empty would
    // bring back both titles, so the single "plain" shows that none was made.
    QTest::keyClick(m_page->searchText, Qt::Key_Enter);
    SETTLE();
    QCOMPARE(listedTitles(), QStringList{"plain"});
    // Another key does not search.
    m_page->searchText->setText("oth");
    // Both "oth" and "othe" would find "other", so a search started by this key would change the
    // list.
    QTest::keyClick(m_page->searchText, Qt::Key_E);
    SETTLE();
    QCOMPARE(listedTitles(), QStringList{"plain"});
}

// Exactly 20 rows fill page 1, which leaves open whether more follow. Only the empty second page
// settles it, so the bound changes there and not before.
void TstMaterials::fullPageThenEmptyPageSetsBound()
{
    for (int i = 1; i <= 20; ++i)
        addMaterial("3", QStringLiteral("자료 %1").arg(i));
    m_page->openAtFirstPage();
    SETTLE();
    QCOMPARE(listedTitles().size(), 20);
    // The bound while no short or empty page has been met.
    QCOMPARE(m_page->lastPageBound(), 1000);

    m_page->showNextPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 2);
    // The header and one empty row.
    QCOMPARE(m_page->grid->gridRowCount(), 2);
    QVERIFY(listedTitles().isEmpty());
    // The empty page itself becomes the bound, 2 and not 1, so the student may stand on it but not
    // go past it.
    QCOMPARE(m_page->lastPageBound(), 2);

    m_page->showNextPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 2);
    QCOMPARE(m_page->grid->gridRowCount(), 2);
}

// 25 rows make a full page of 20 and a second one of 5. A page with fewer than 20 rows must be the
// last, so it sets the bound without an empty page being fetched.
void TstMaterials::shortPageSetsBoundAndNumbersRestart()
{
    for (int i = 1; i <= 25; ++i)
        addMaterial("3", QStringLiteral("자료 %1").arg(i));
    m_page->openAtFirstPage();
    SETTLE();
    QCOMPARE(listedTitles().first(), QStringLiteral("자료 25"));
    m_page->showNextPage();
    SETTLE();
    QCOMPARE(listedTitles(), (QStringList{"자료 5", "자료 4", "자료 3", "자료 2", "자료 1"}));
    // The numbers count within the page: the 21st material of the list has number 1 here, not 21.
    for (int row = 1; row <= 5; ++row)
        QCOMPARE(m_page->grid->cell(MaterialsPage::No, row), QString::number(row));
    QCOMPARE(m_page->lastPageBound(), 2);

    // Beyond the bound: page, grid and number stay.
    m_page->showNextPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 2);
    QCOMPARE(listedTitles().size(), 5);

    m_page->showPreviousPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 1);
    QCOMPARE(listedTitles().size(), 20);
}

void TstMaterials::previousOnFirstPageChangesNothing()
{
    addMaterial("3", "하나");
    m_page->openAtFirstPage();
    SETTLE();
    // A title added now would show on any new listing.
    addMaterial("3", "둘");
    m_page->showPreviousPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 1);
    QCOMPARE(listedTitles(), QStringList{"하나"});
}

void TstMaterials::openingThePageResetsPageAndBound()
{
    addMaterial("3", "하나");
    m_page->openAtFirstPage();
    SETTLE();
    // A single row leaves page 1 short, so the first page is also the last one known.
    QCOMPARE(m_page->lastPageBound(), 1);
    for (int i = 0; i < 25; ++i)
        addMaterial("3", QStringLiteral("새 자료 %1").arg(i));
    // A search keeps the bound that earlier listings found.
    m_page->search();
    SETTLE();
    // Refused although 26 materials now exist, because the bound of 1 still holds after the
    // search.
    m_page->showNextPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 1);

    // The page button starts afresh: page 1 under the bound of 1000.
    m_form->showMaterials();
    SETTLE();
    // The place of the materials page in the window's stack: showMaterials() both switches to it
    // and lists it.
    QCOMPARE(m_form->pageList->currentIndex(), 2);
    QCOMPARE(m_page->lastPageBound(), 1000);
    m_page->showNextPage();
    SETTLE();
    QCOMPARE(m_page->currentPage(), 2);
    // One material from the start and 25 added later make 26; 20 stand on page 1 and 6 on page 2.
    QCOMPARE(listedTitles().size(), 6);
}

void TstMaterials::downloadBoxCaptions()
{
    // The third slot has a server name and a size, so only the length of its display name can be
    // the reason for leaving it out.
    addMaterial("3", "파일 하나", {{"unit1.pdf", "s1.pdf", "120"}, {"", "", ""}, {"abc", "s3.pdf", "5"}});
    m_page->openAtFirstPage();
    SETTLE();
    // isHidden() tells whether the box itself was hidden. isVisible() would be false here in any
    // case as long as the main window is not shown.
    QVERIFY(m_page->downloadBox->isHidden());
    m_page->grid->selectCell(MaterialsPage::File1Name, 1);
    QVERIFY(!m_page->downloadBox->isHidden());
    QCOMPARE(m_page->fileCheck1->text(), QStringLiteral("unit1.pdf(120 KB)"));
    QCOMPARE(m_page->fileCheck2->text(), QString());
    // Three characters or fewer count as no file.
    QCOMPARE(m_page->fileCheck3->text(), QString());
    QCOMPARE(m_page->downloadBox->title(), QStringLiteral("파일다운로드"));

    m_page->closeDownloadBox();
    QVERIFY(m_page->downloadBox->isHidden());
    // Any listing hides the box.
    m_page->grid->selectCell(MaterialsPage::File3Name, 1);
    QVERIFY(!m_page->downloadBox->isHidden());
    m_page->search();
    SETTLE();
    QVERIFY(m_page->downloadBox->isHidden());
}

void TstMaterials::emptyListSelectionDoesNothing()
{
    m_page->openAtFirstPage();
    SETTLE();
    QCOMPARE(m_page->grid->gridRowCount(), 2);
    // The row selected is the blank one that stands for an empty list, with no material behind it
    // to offer.
    m_page->grid->selectCell(MaterialsPage::File1Name, 1);
    QVERIFY(m_page->downloadBox->isHidden());
    // Row 0 is the header, so 0 stands for no chosen material.
    QCOMPARE(m_page->chosenRow(), 0);
}

void TstMaterials::titleSelectionKeepsChosenMaterial()
{
    addMaterial("3", "먼저", {{"first.pdf", "f.pdf", "1"}});
    addMaterial("3", "나중", {{"second.pdf", "s.pdf", "1"}});
    m_page->openAtFirstPage();
    SETTLE();
    // The newest material comes first, so row 2 is the one added first, with first.pdf.
    m_page->grid->selectCell(MaterialsPage::File1Name, 2);
    QCOMPARE(m_page->chosenRow(), 2);
    // The number or the title of another material does not change what the box offers.
    m_page->grid->selectCell(MaterialsPage::Title, 1);
    QCOMPARE(m_page->chosenRow(), 2);
    QCOMPARE(m_page->fileCheck1->text(), QStringLiteral("first.pdf(1 KB)"));
}

void TstMaterials::clickedMaterialIsDownloaded_data()
{
    // Rows of a full page clicked one after the other (by a file cell); rows
    // 6 to 16 lie where a box over the list would stand.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("top, then the middle") << 1 << 10;
    QTest::newRow("middle, then the middle") << 7 << 15;
    QTest::newRow("middle, then the last") << 12 << 20;
}

// Works with real mouse clicks on a window that is shown, unlike the tests that call selectCell().
// A widget lying over the list would take the click in place of the cell, and that is what this
// test would notice.
void TstMaterials::clickedMaterialIsDownloaded()
{
    QFETCH(int, first);
    QFETCH(int, second);
    for (int n = 1; n <= 20; ++n) {
        QList<File> files;
        for (const char* part : {"a", "b"}) {
            const QString server = QStringLiteral("m%1%2.bin").arg(n).arg(part);
            QFile f(remoteFile(server));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The size differs from one material to the next, 3001 bytes for the first and 3020
            // for the last, so a file of the wrong material differs in length as well as content.
            QVERIFY(f.write(randomBytes(3000 + n)) == 3000 + n);
            files << File{QStringLiteral("자료%1%2.pdf").arg(n).arg(part), server, QStringLiteral("3")};
        }
        QVERIFY(addMaterial("3", QStringLiteral("교재 %1").arg(n), files));
    }
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->showMaterials();
    SETTLE();
    StringGrid* grid = m_page->grid;
    QCOMPARE(grid->gridRowCount(), 21);

    // A click where the student sees the cell: on whatever is on top there.
    const auto click = [this, grid](int column, int row) {
        // The grid counts its header as row 0 while the model starts with the first material,
        // hence row - 1. visualRect() answers in viewport coordinates, which are then mapped to
        // the window for childAt().
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, column));
        const QPoint at = grid->viewport()->mapTo(m_form.get(), cell.center());
        QWidget* hit = m_form->childAt(at);
        QVERIFY(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(m_form.get(), at));
    };
    click(MaterialsPage::File2Name, first);
    QVERIFY(m_page->downloadBox->isVisible());
    // Near the left edge, where the check mark stands. The middle of a wide check box can lie
    // beyond its caption, where a click may not count.
    QTest::mouseClick(m_page->fileCheck1, Qt::LeftButton, {}, QPoint(8, m_page->fileCheck1->height() / 2));
    QVERIFY(m_page->fileCheck1->isChecked());
    click(MaterialsPage::File1Name, second);

    // The box shows the second material, with nothing of the first checked.
    QCOMPARE(m_page->chosenRow(), second);
    QCOMPARE(m_page->materialTitle->toolTip(), grid->cell(MaterialsPage::Title, second));
    // The newest material is on top, so row r holds number 21 - r: for row 10 these are 자료11a.pdf
    // and 자료11b.pdf.
    const QStringList names{grid->cell(MaterialsPage::File1Name, second), grid->cell(MaterialsPage::File2Name, second)};
    // The accessible name is the bare file name, without the size that the caption adds.
    QCOMPARE(m_page->fileCheck1->accessibleName(), names.at(0));
    QCOMPARE(m_page->fileCheck2->accessibleName(), names.at(1));
    QVERIFY(!m_page->fileCheck1->isChecked());
    // No cell of the list's visible rows lies under the box.
    const QRect box = m_page->downloadBox->geometry();
    for (int row = 1; row < grid->gridRowCount(); ++row)
        for (int column = MaterialsPage::No; column <= MaterialsPage::File3Name; ++column) {
            // Cut down to the part that shows in the viewport. Cells scrolled out of view come out
            // empty and are skipped, since the box cannot cover them.
            const QRect cell = grid->visualRect(grid->model()->index(row - 1, column)) & grid->viewport()->rect();
            if (cell.isEmpty())
                continue;
            const QRect onPage(grid->viewport()->mapTo(m_page->downloadBox->parentWidget(), cell.topLeft()),
                               cell.size());
            QVERIFY2(!onPage.intersects(box), qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
        }

    QTest::mouseClick(m_page->fileCheck1, Qt::LeftButton, {}, QPoint(8, m_page->fileCheck1->height() / 2));
    QTest::mouseClick(m_page->fileCheck2, Qt::LeftButton, {}, QPoint(8, m_page->fileCheck2->height() / 2));
    QTemporaryDir folder;
    // Queued before the click, because the folder is asked for while the download is being
    // started.
    m_dialogs->folderAnswers << folder.path();
    QTest::mouseClick(m_page->downloadButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->transfer().isBusy() && !m_form->core().isBusy(), 30000);

    // Sorting by name puts a before b, the order of the slots, so the list can be compared with
    // names directly. It also shows that no other file is left in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), names);
    // The server names of the slots stand in neighbouring columns from File1 on. Each saved file
    // is compared with the one that its own row names.
    for (int slot = 0; slot < 2; ++slot)
        QVERIFY(readAll(QDir(folder.path()).filePath(names.at(slot)))
                == readAll(remoteFile(grid->cell(MaterialsPage::File1 + slot, second))));
    QCOMPARE(m_dialogs->texts(), QStringList{"다운로드가 완료되었습니다.\n" + names.join('\n')});
    m_form->hide();
}

// Adds a material whose only file sits in the given slot, 1 to 3, lists it and checks that file,
// so that the caller can go straight to downloadCheckedFiles().
void TstMaterials::chooseFile(int slot, const File& file, const QString& title)
{
    QList<File> files{{}, {}, {}};
    files[slot - 1] = file;
    QVERIFY(addMaterial("3", title, files));
    m_page->openAtFirstPage();
    SETTLE();
    // The new material is the newest and thus in row 1, and the file name columns follow the
    // title, so slot 2 is Title + 2. The box is checked after this, as choosing a material clears
    // the earlier checks.
    m_page->grid->selectCell(MaterialsPage::Title + slot, 1);
    QCheckBox* boxes[] = {m_page->fileCheck1, m_page->fileCheck2, m_page->fileCheck3};
    boxes[slot - 1]->setChecked(true);
}

// A queue of one download that has run to its end, so that the job table
// holds a job of its own; the table's row as it is then.
QStringList TstMaterials::finishedDownloadInTable()
{
    {
        // The block closes the file, so that all its bytes are on disk before the server reads
        // them.
        QFile f(remoteFile(QStringLiteral("earlier.pdf")));
        if (!f.open(QIODevice::WriteOnly) || f.write(randomBytes(2000)) != 2000)
            return {};
    }
    if (!addMaterial("3", QStringLiteral("먼저 받은 자료"), {{"earlier.pdf", "earlier.pdf", "2"}}))
        return {};
    m_page->openAtFirstPage();
    // qWaitFor instead of SETTLE(), since the QTRY macros leave the function with a plain return
    // and this one has to return a value.
    if (!QTest::qWaitFor([this] { return !m_form->core().isBusy(); }, 30000))
        return {};
    m_page->grid->selectCell(MaterialsPage::File1Name, 1);
    m_page->fileCheck1->setChecked(true);
    m_dialogs->folderAnswers << m_downloads.path();
    m_page->downloadCheckedFiles();
    if (!QTest::qWaitFor([this] { return !m_form->transfer().isBusy() && !m_form->core().isBusy(); }, 30000))
        return {};
    // Beside an earlier call's file the download takes a free name.
    if (m_form->transfer().jobCount() != 1
        || m_dialogs->texts()
            != QStringList{"다운로드가 완료되었습니다.\n" + QFileInfo(m_form->transfer().jobSavedAs(0)).fileName()})
        return {};
    // Message and check mark are removed, so that the caller sees only what its own steps bring
    // about.
    m_dialogs->clear();
    m_page->fileCheck1->setChecked(false);
    return m_form->transfer().job(0)->row();
}

void TstMaterials::refusedWhileTransferRuns()
{
    const QStringList table = finishedDownloadInTable();
    QVERIFY(!table.isEmpty());
    chooseFile(1, {"unit1.pdf", "s1.pdf", "1"});
    // A bait: had the page asked for a folder, this answer would be used up, and the count of 1
    // below shows that it was not.
    m_dialogs->folderAnswers << QStringLiteral("/nowhere");
    // Makes the queue count as busy without a transfer, so the refusal does not depend on timing.
    // endQueue() below lifts it again, or init() would fail in the next test.
    m_form->transfer().holdBusy();
    m_page->downloadCheckedFiles();
    QCOMPARE(m_form->transfer().jobCount(), 1);
    QCOMPARE(m_form->transfer().job(0)->row(), table);
    QVERIFY(m_form->transfer().isBusy());
    m_form->transfer().endQueue();
    QCOMPARE(m_dialogs->texts(), QStringList{"업/다운로드 중에는 사용할수 없습니다."});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Notice);
    // No folder was asked for and the running queue keeps its table.
    QCOMPARE(m_dialogs->folderAnswers.size(), 1);
    QVERIFY(!m_form->transfer().isRunning());
}

// The old job has to survive a cancel, so the table may be replaced only after a folder has been
// chosen.
void TstMaterials::cancelledFolderLeavesTableAlone()
{
    const QStringList table = finishedDownloadInTable();
    QVERIFY(!table.isEmpty());
    chooseFile(1, {"unit1.pdf", "s1.pdf", "1"});
    // No answer is queued, since the helper's own has been used up, and the fake dialog then acts
    // as if the student had cancelled.
    m_page->downloadCheckedFiles();
    QVERIFY(m_dialogs->texts().isEmpty());
    QCOMPARE(m_form->transfer().jobCount(), 1);
    QCOMPARE(m_form->transfer().job(0)->row(), table);
    QVERIFY(!m_form->transfer().isBusy());
    QVERIFY(!m_form->transfer().isRunning());
}

void TstMaterials::nothingCheckedAsksForFiles()
{
    // An earlier queue's job is in the table: the new, empty queue replaces it.
    QVERIFY(!finishedDownloadInTable().isEmpty());
    addMaterial("3", "교재", {{"unit1.pdf", "s1.pdf", "1"}});
    m_page->openAtFirstPage();
    SETTLE();
    // Opens the box for the material but leaves all three files unchecked.
    m_page->grid->selectCell(MaterialsPage::File1Name, 1);
    QTemporaryDir folder;
    m_dialogs->folderAnswers << folder.path();
    m_page->downloadCheckedFiles();
    QCOMPARE(m_dialogs->texts(), QStringList{"다운받을파일을 선택해주세요."});
    QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Ok);
    QCOMPARE(m_form->transfer().jobCount(), 0);
    QVERIFY(!m_form->transfer().job(0));
    QVERIFY(!m_form->transfer().isBusy());
    QVERIFY(!m_form->transfer().isRunning());
}

void TstMaterials::twoCheckedFilesDownloadInSlotOrder()
{
    // 153607 bytes: not a multiple of 1024, so the transfer also has to get a short last block
    // right.
    const QByteArray one = randomBytes(150 * 1024 + 7);
    const QByteArray three = randomBytes(3000);
    for (auto [name, data] : {std::pair{"s1.pdf", one}, std::pair{"s3.mp3", three}}) {
        QFile f(remoteFile(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // s2.pdf is not put on the server by this test. Its slot stays unchecked and must not turn
    // into a job.
    addMaterial("3", "교재",
                {{"unit1.pdf", "s1.pdf", "150"}, {"unit2.pdf", "s2.pdf", "9"}, {"듣기 3.mp3", "s3.mp3", "2"}});
    m_page->openAtFirstPage();
    SETTLE();
    m_page->grid->selectCell(MaterialsPage::File2Name, 1);
    // Checked in the order 3, 1, so that a queue built in the order of the clicks would differ
    // from the slot order expected below.
    m_page->fileCheck3->setChecked(true);
    m_page->fileCheck1->setChecked(true);
    QTemporaryDir folder;
    m_dialogs->folderAnswers << folder.path();
    m_page->downloadCheckedFiles();

    TransferQueue& queue = m_form->transfer();
    // The download runs in the background: the call has returned while the jobs are still to be
    // done, and their fields can be looked at here.
    QVERIFY(queue.isBusy());
    QCOMPARE(queue.jobCount(), 2);
    const std::optional<TransferJob> first = queue.job(0);
    const std::optional<TransferJob> second = queue.job(1);
    QVERIFY(first && second);
    QCOMPARE(first->kind, JobKind::DataDown);
    QCOMPARE(first->localPath, QDir(folder.path()).filePath("unit1.pdf"));
    QCOMPARE(first->remotePath, QStringLiteral("/www/academy_1/datastu/s1.pdf"));
    // The size is the text from the database, not a count of the bytes on the server.
    QCOMPARE(first->sizeKb, QStringLiteral("150"));
    QCOMPARE(first->displayName, QStringLiteral("unit1.pdf"));
    QCOMPARE(second->kind, JobKind::DataDown);
    QCOMPARE(second->localPath, QDir(folder.path()).filePath(QStringLiteral("듣기 3.mp3")));
    QCOMPARE(second->remotePath, QStringLiteral("/www/academy_1/datastu/s3.mp3"));
    QVERIFY(!queue.job(2));
    // A download names no homework record.
    for (const QString& cell : {first->recordKey, first->slot1, first->slot2, first->slot3})
        QVERIFY(cell.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 60000);
    QCOMPARE(m_dialogs->texts(), QStringList{"다운로드가 완료되었습니다.\nunit1.pdf\n듣기 3.mp3"});
    QFile a(QDir(folder.path()).filePath("unit1.pdf"));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QVERIFY(a.readAll() == one);
    QFile b(QDir(folder.path()).filePath(QStringLiteral("듣기 3.mp3")));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QVERIFY(b.readAll() == three);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);
    // The download box stays open.
    QVERIFY(!m_page->downloadBox->isHidden());
}

// Names as an academy might store them, and what may become of them on disk. What follows the last
// separator, of either kind, is kept if it can be a file name; otherwise the download is refused.
void TstMaterials::localNameInsideFolder_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("saved"); // empty: refused
    QTest::newRow("sub\\unit1.pdf") << "sub\\unit1.pdf"
                                    << "unit1.pdf";
    QTest::newRow("sub/unit1.pdf") << "sub/unit1.pdf"
                                   << "unit1.pdf";
    QTest::newRow("parent folders \\") << "..\\..\\evil.pdf"
                                       << "evil.pdf";
    QTest::newRow("parent folders /") << "../../../evil.pdf"
                                      << "evil.pdf";
    QTest::newRow("absolute") << "/tmp/evil.pdf"
                              << "evil.pdf";
    QTest::newRow("drive") << "C:\\Windows\\evil.dll"
                           << "evil.dll";
    // Cutting at the separator leaves "..", which names a folder and not a file.
    QTest::newRow("ends in ..") << "sub\\.."
                                << "";
    QTest::newRow("ends in separator") << "unit/"
                                       << "";
    QTest::newRow("dots only") << "....."
                               << "";
    QTest::newRow("line break") << "bad\nname.pdf"
                                << "";
    QTest::newRow("tab") << "bad\tname.pdf"
                         << "";
    // There is no separator to cut at, so the colon stays in the name, and on Windows "C:" would
    // lead to that drive's current folder.
    QTest::newRow("drive-relative") << "C:evil.pdf"
                                    << "";
    // Windows' device names and the names it would change, refused on every
    // system alike.
    QTest::newRow("device CON") << "unit\\CON"
                                << "";
    QTest::newRow("device con.txt") << "con.txt"
                                    << "";
    QTest::newRow("device NUL.pdf") << "NUL.pdf"
                                    << "";
    QTest::newRow("device COM1.mp3") << "COM1.mp3"
                                     << "";
    QTest::newRow("device LPT1") << "LPT1"
                                 << "";
    // Upper and lower case count alike, and what matters is the part before the first dot: "Prn"
    // here, not "Prn.tar".
    QTest::newRow("device with more suffixes") << "Prn.tar.gz"
                                               << "";
    // The blanks before the dot do not count, so this is still AUX.
    QTest::newRow("device before blanks and a dot") << "aux  .txt"
                                                    << "";
    // Windows takes superscript digits for port numbers too, so this names COM2.
    QTest::newRow("device with a superscript") << QString::fromUtf8("COM\u00b2.mp3") << "";
    QTest::newRow("ends in a dot") << "unit1."
                                   << "";
    QTest::newRow("ends in a blank") << "unit1.pdf "
                                     << "";
    // From here on come names that only resemble a device and must go through unchanged, so that
    // the check does not refuse too much.
    QTest::newRow("longer than a device name") << "CONSOLE.txt"
                                               << "CONSOLE.txt";
    QTest::newRow("COM with two digits") << "COM10.mp3"
                                         << "COM10.mp3";
    QTest::newRow("device name after the first dot") << "my.con.txt"
                                                     << "my.con.txt";
}

void TstMaterials::localNameInsideFolder()
{
    QFETCH(QString, displayName);
    QFETCH(QString, saved);
    const QByteArray data = randomBytes(5000);
    {
        QFile f(remoteFile("hostile.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    chooseFile(1, {displayName, "hostile.bin", "4"});
    QTemporaryDir outer;
    // Three folders deep, so that the climbing names would land where the test looks: from
    // a/b/chosen, two steps up lead to a and three to the outer folder itself.
    const QString folder = QDir(outer.path()).filePath("a/b/chosen");
    QVERIFY(QDir().mkpath(folder));
    m_dialogs->folderAnswers << folder;
    m_page->downloadCheckedFiles();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->transfer().isBusy(), 30000);

    // Nothing beside the chosen folder.
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"a"});
    QCOMPARE(QDir(outer.path() + "/a").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"b"});
    QCOMPARE(QDir(outer.path() + "/a/b").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"chosen"});
    // Hidden entries are listed too, so a part file left behind would be noticed.
    const QStringList inside = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // A refusal happens before anything is queued: one error message, no job and an untouched
    // folder.
    if (saved.isEmpty()) {
        QVERIFY(inside.isEmpty());
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first().kind, Dialogs::Kind::Error);
        QVERIFY(m_dialogs->texts().first().startsWith(QStringLiteral("파일이름이 올바르지 않아 받을수 없습니다.")));
        QCOMPARE(m_form->transfer().jobCount(), 0);
    } else {
        QCOMPARE(inside, QStringList{saved});
        QFile f(QDir(folder).filePath(saved));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == data);
        // The progress panel shows the name as the academy stored it, the
        // notice the name the file was saved under.
        QCOMPARE(m_form->transfer().jobCount(), 1);
        QCOMPARE(m_form->transfer().job(0)->displayName, displayName);
        QCOMPARE(m_dialogs->texts(), QStringList{"다운로드가 완료되었습니다.\n" + saved});
    }
}

void TstMaterials::halfPresentFileIsResumed()
{
    // A file of the student's own under the material's name is left alone:
    // the material takes the next free name. Only the download's own part is
    // continued.
    const QByteArray data = randomBytes(200 * 1024 + 13);
    {
        QFile f(remoteFile("big.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    chooseFile(2, {"big.pdf", "big.pdf", "200"});
    QTemporaryDir folder;
    const QString own = QDir(folder.path()).filePath("big.pdf");
    const QString free = QDir(folder.path()).filePath("big (2).pdf");
    // Longer than the material, 307200 bytes against 204813, and with other content, so taking it
    // for a part or a finished copy of the download would show in the comparisons.
    const QByteArray students = randomBytes(300 * 1024);
    {
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(students);
    }
    m_dialogs->folderAnswers << folder.path();
    m_page->downloadCheckedFiles();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->transfer().isBusy(), 30000);
    QCOMPARE(readAll(own), students);
    QVERIFY(readAll(free) == data);
    QCOMPARE(m_form->transfer().jobSavedAs(0), free);

    // The download's own part, as a broken download leaves it.
    const TransferJob job = *m_form->transfer().job(0);
    const FtpClient& client = m_form->ftp().client;
    // The part's name is made from the local path, the host, the remote path and the size on the
    // server. All must be what the download itself uses, or it would not find this part and would
    // start from the beginning.
    const QString part = download::partPath(job.localPath, client.host(), job.remotePath, {data.size(), -1});
    // Frees the name, so that the second download ends up at "big (2).pdf" again and not at the
    // next number.
    QVERIFY(QFile::remove(free));
    const int half = 77777;
    {
        QFile f(part);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The true first 77777 of the 204813 bytes: the server sends just the rest, so the whole
        // is right only if the beginning is.
        f.write(data.left(half));
    }
    chooseFile(2, {"big.pdf", "big.pdf", "200"});
    m_dialogs->folderAnswers << folder.path();
    m_page->downloadCheckedFiles();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->transfer().isBusy(), 30000);
    QVERIFY(readAll(free) == data);
    // Once complete, the part has turned into the finished file and must not stay beside it.
    QVERIFY(!QFile::exists(part));
    QCOMPARE(readAll(own), students);
    // Continued where the part ended, not fetched again.
    QVERIFY(m_ftp.recorded().contains(QStringLiteral("REST %1").arg(half)));
}

// Page 1 of the demo academy's materials for 김민준 (level 3 of branch 1):
// every title and file name fits its column whole, as measured with the
// grid's font, so no cell has a tooltip.
void TstMaterials::demoListIsLegible()
{
    // Kept so that the test's own settings can be put back once the demo list has arrived.
    const DeploymentSettings saved = deployment();
    mainfixture::academyDeployment(academyEnv("ACADEMY_DB_NAME_A"), academyEnv("ACADEMY_DB_NAME_B"));
    // A core of its own, so that the demo database is read without moving the shared window's core
    // to another profile.
    CoreThread core;
    mainfixture::applyProfile(core, nullptr, 1);
    mainfixture::setStudent(QStringLiteral("1"), QStringLiteral("3"));
    QWidget page;
    MaterialsPage demo(&page, core, m_form->transfer());
    // Attached before the page is opened, so that the signal of the first listing is not missed.
    QSignalSpy listed(&demo, &MaterialsPage::pageListed);
    demo.openAtFirstPage();
    QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, 30000);
    QCOMPARE(listed.at(0).at(0).toBool(), true);
    setDeployment(saved);
    StringGrid* grid = demo.grid;
    QCOMPARE(grid->gridRowCount(), 21);

    // The margin that Qt's item views leave on either side of a cell's text.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const QFontMetrics metrics(grid->font());
    int names = 0;
    for (int row = 1; row < grid->gridRowCount(); ++row) {
        for (int column : {0, 1, 2, 3, 4}) {
            const QString text = grid->cell(column, row);
            if (column == 2 && !text.isEmpty())
                ++names;
            // What remains for the text after the grid line and both margins: a column of 100
            // pixels with a margin of 3 leaves 100 - 1 - 6 = 93.
            const int room = grid->columnWidth(column) - 1 - 2 * margin;
            QVERIFY2(
                metrics.horizontalAdvance(text) <= room,
                qPrintable(
                    QStringLiteral("%1: %2 of %3 pixels").arg(text).arg(metrics.horizontalAdvance(text)).arg(room)));
            // The grid's own judgement has to agree with the width measured above.
            QVERIFY(!grid->isCut(column, row));
            QVERIFY(grid->toolTipAt(column, row).isEmpty());
        }
    }
    // All 20 rows had a first file name, so the width check did not pass on blank cells.
    QCOMPARE(names, 20);
    // The headings in row 0 must fit as well; the loop above starts below them.
    for (int column : {0, 1, 2, 3, 4})
        QVERIFY(!grid->isCut(column, 0));
}

QTEST_MAIN(TstMaterials)
#include "tst_materials.moc"
