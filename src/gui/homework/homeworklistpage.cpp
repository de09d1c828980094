/*
 * Builds the homework list and keeps its grid in step with the page number. The navigation and the
 * two page buttons set pages.currentPage and call listPage, which has the core read the rows and
 * rewrites the grid in the result call on this thread. A selected cell comes in through actOnCell
 * and leads to the web viewer or to the deletionRequested signal; nothing is deleted here. Grid
 * rows count the header as row 0, while item() counts data rows from 0, so grid row i is item row
 * i - 1.
 */
#include "gui/homework/homeworklistpage.h"

#include "core/logincontext.h"
#include "core/usecases/corethread.h"
#include "core/usecases/lists.h"
#include "gui/webviewer/webviewerwindow.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/stringgrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>

namespace {

// Result columns in grid order (column 0 is the row's place on the page).
const char* const kFields[HomeworkListPage::ColumnCount] = {
    nullptr,         "m_name",  "m_appdate", "m_item1", "m_item1_time", "m_item12", "m_item12_time", "m_item13",
    "m_item13_time", "m_item2", "m_item3",   "m_item4", "m_apply1",     "m_apply2", "m_text",        "m_no",
};

const QColor kRed(255, 0, 0);

} // namespace

HomeworkListPage::HomeworkListPage(QStackedWidget* pageList, QWidget* page, CoreThread& core, QObject* parent)
    : QObject(parent), m_pageList(pageList), m_page(page), m_core(core)
{
    setObjectName(QStringLiteral("HomeworkList"));

    grid = new StringGrid(QStringLiteral("AppMainGrid"), page);
    grid->setAccessibleName(QStringLiteral("숙제 목록"));
    grid->setGeometry(40, 264, 945, 401);
    // Titles, widths and kFields share one order of 16 columns, and the Column enum points into
    // it, so a column is moved in all of them together. The key column is one pixel wide: the
    // student hardly sees it, but actOnCell reads the record key from it.
    grid->setColumns({QStringLiteral("번호"), QStringLiteral("이름"), QStringLiteral("날짜"), QStringLiteral("녹음1"),
                      QStringLiteral("시간(분)1"), QStringLiteral("녹음2"), QStringLiteral("시간(분)2"),
                      QStringLiteral("녹음3"), QStringLiteral("시간(분)3"), QStringLiteral("말하기(회)"),
                      QStringLiteral("voca(개)"), QStringLiteral("mp3듣기(분)"), QStringLiteral("homeworkook"),
                      QStringLiteral("output"), QStringLiteral("비고"), QStringLiteral("키")},
                     {40, 44, 60, 60, 60, 60, 60, 60, 60, 60, 70, 60, 80, 40, 100, 1});
    grid->setHeaderColour(QColor(199, 217, 250));
    if (QTableWidgetItem* name = grid->horizontalHeaderItem(1))
        name->setForeground(kRed);
    // The count includes the header, so 2 leaves one empty data row.
    grid->setGridRowCount(2);
    // Sorting follows header clicks only: with no sort column chosen, rows
    // stay in the order the server returned them.
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    // Turning sorting on sorts at once by the header's current sort column, so the indicator must
    // already be at -1 here.
    grid->setSortingEnabled(true);
    connect(grid, &StringGrid::cellSelected, this, &HomeworkListPage::actOnCell);

    deletionHint = new QLabel(QStringLiteral("날짜를 클릭하면 해당 녹음파일을 삭제할수 있습니다."), page);
    deletionHint->setObjectName(QStringLiteral("Label8"));
    deletionHint->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    deletionHint->move(48, 240);
    deletionHint->adjustSize();

    previousButton = new PictureButton(QStringLiteral("AppPre"), QStringLiteral("이전 페이지"), QStringLiteral("이전"),
                                       page);
    previousButton->setGeometry(448, 676, 41, 15);
    connect(previousButton, &PictureButton::clicked, this, &HomeworkListPage::showPreviousPage);
    nextButton = new PictureButton(QStringLiteral("AppNext"), QStringLiteral("다음 페이지"), QStringLiteral("다음"),
                                   page);
    nextButton->setGeometry(504, 676, 41, 15);
    connect(nextButton, &PictureButton::clicked, this, &HomeworkListPage::showNextPage);
}

void HomeworkListPage::listPage(const QString& memberKey, int page)
{
    if (!pages.admits(page))
        return;
    QStringList columns;
    // From 1, since column 0 has no field. The 15 names asked for come back at places 0 to 14,
    // hence the column - 1 when the cells are filled.
    for (int column = 1; column < ColumnCount; ++column)
        columns << QLatin1String(kFields[column]);
    // The result call holds busy, which keeps both buttons disabled until the answer has been
    // dealt with.
    auto busy = BusyState::of({previousButton, nextButton});
    m_core.run(
        this,
        [memberKey, page, columns](Database& db) {
            // Runs on the core's thread, so it works on copies and touches neither the grid nor
            // the page state.
            return usecases::readHomeworkPage(db, memberKey, page, PageSize, columns);
        },
        [this, busy, page](const usecases::ListPage& read) {
            // With sorting on, the table may move a row as soon as its cell in the sort column is
            // set, and the row's remaining cells would then go into another record's row.
            const bool sorting = grid->isSortingEnabled();
            StringGridClear(grid);
            // Rows are written in the server's order; a sort column the student
            // chose is applied again once the page is complete.
            grid->setSortingEnabled(false);
            // Both the grid row and the number shown in column 0; it begins at 1 on every page, so
            // the first record of page 2 is 1, not 21.
            int i = 1;
            // A read broken off by an error still shows its rows, but their number must not reach
            // pageRead: 12 rows of a broken read would pass for a short last page and lower the
            // bound for the whole run.
            for (const QStringList& row : read.rows) {
                grid->setCell(0, i, QString::number(i));
                for (int column = 1; column < ColumnCount; ++column)
                    grid->setCell(column, i, row.value(column - 1));
                if (QTableWidgetItem* name = grid->item(i - 1, 1))
                    name->setForeground(kRed);
                grid->setGridRowCount(i + 1);
                ++i;
            }
            // After a failed read the grid keeps what was read; no message.
            if (read.complete)
                pages.pageRead(page, int(read.rows.size()));
            grid->setSortingEnabled(sorting);
            // Sent after a failed read too, with false, and only once the sorting is back.
            emit pageListed(read.complete);
        });
}

void HomeworkListPage::showNextPage()
{
    // The step is taken before the page is admitted. With page 3 as the last, currentPage becomes
    // 4, listPage refuses it and the number returns to 3.
    ++pages.currentPage;
    listPage(loginContext().memberKey, pages.currentPage);
}

void HomeworkListPage::showPreviousPage()
{
    // From page 1 this gives 0, which is refused and undone in the same way.
    --pages.currentPage;
    listPage(loginContext().memberKey, pages.currentPage);
}

void HomeworkListPage::actOnCell(int column, int row)
{
    // Row 0 is the header, and a row at or past the count holds no record.
    if (row < 1 || row >= grid->gridRowCount())
        return;
    switch (column) {
    case Recording1:
    case Recording2:
    case Recording3: {
        const QString file = grid->cell(column, row);
        // An empty cell, or a name of up to three characters, plays nothing.
        if (file.size() > 3)
            playRecording(file);
        break;
    }
    case DateColumn:
        emit deletionRequested({grid->cell(Recording1, row), grid->cell(Recording2, row), grid->cell(Recording3, row)},
                               grid->cell(KeyColumn, row));
        break;
    default:
        break;
    }
}

void HomeworkListPage::playRecording(const QString& fileName)
{
    const LoginContext& login = loginContext();
    const QString address = login.webBaseUrl + QStringLiteral("play.php?academy=") + login.academyCode
        + QStringLiteral("&file=") + fileName;
    // viewer may not be set yet, and calling an empty std::function throws; it may also return
    // null. Either way nothing is played.
    WebViewerWindow* window = viewer ? viewer() : nullptr;
    if (!window)
        return;
    window->navigate(address);
    // The address is handed over in any case, but the window comes up only when it can show pages.
    if (!WebViewerWindow::showsPages())
        return;
    window->show();
    // show() does not bring forward a window that is already open behind others; these two calls
    // do.
    window->raise();
    window->activateWindow();
}

void HomeworkListPage::showFirstPage()
{
    if (m_pageList)
        m_pageList->setCurrentWidget(m_page);
    // Set directly, not by a step, so the next click counts from 1 even if this read fails.
    pages.currentPage = 1;
    listPage(loginContext().memberKey, 1);
}
