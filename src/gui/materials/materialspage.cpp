#include "gui/materials/materialspage.h"

#include "core/transfer/localname.h"

#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "core/usecases/lists.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/readout.h"
#include "gui/widgets/stringgrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

MaterialsPage::MaterialsPage(QWidget* page, CoreThread& core, TransferQueue& transfer)
    : QObject(page), m_core(core), m_transfer(transfer)
{
    setObjectName(QStringLiteral("MaterialsPage"));

    searchBox = new QGroupBox(QStringLiteral(" 자료검색 "), page);
    searchBox->setObjectName(QStringLiteral("GroupBox18"));
    searchBox->setGeometry(40, 104, 420, 56);
    searchText = new QLineEdit(searchBox);
    searchText->setObjectName(QStringLiteral("DaSearchText"));
    searchText->setAccessibleName(QStringLiteral("검색어"));
    searchText->setGeometry(12, 22, 310, 24);
    searchText->installEventFilter(this);
    searchButton = new QPushButton(QStringLiteral("검색"), searchBox);
    searchButton->setObjectName(QStringLiteral("DaSearch"));
    searchButton->setAccessibleName(QStringLiteral("검색"));
    searchButton->setGeometry(330, 20, 78, 28);
    connect(searchButton, &QPushButton::clicked, this, &MaterialsPage::search);

    grid = new StringGrid(QStringLiteral("DaGrid"), page);
    grid->setAccessibleName(QStringLiteral("학습자료 목록"));
    // The header and 20 rows of 18 pixels, with room below for the paging
    // buttons and the download box, which covers no cell of the list.
    grid->setGeometry(40, 172, 946, 396);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setColumns({QStringLiteral("번호"), QStringLiteral("제목"), QStringLiteral("파일1"), QStringLiteral("파일2"),
                      QStringLiteral("파일3"), QStringLiteral("키"), QStringLiteral("file1"), QStringLiteral("file2"),
                      QStringLiteral("file3"), QStringLiteral("size1"), QStringLiteral("size2"),
                      QStringLiteral("size3")},
                     {44, 400, 150, 150, 150, 0, 0, 0, 0, 0, 0, 0});
    for (int c = Key; c < Columns; ++c)
        grid->setColumnHidden(c, true);
    connect(grid, &StringGrid::cellSelected, this, &MaterialsPage::offerDownload);

    previousButton = new PictureButton(QStringLiteral("DaPre"), QStringLiteral("이전 페이지"), QStringLiteral("◀ 이전"),
                                       page);
    previousButton->setGeometry(412, 580, 90, 30);
    connect(previousButton, &PictureButton::clicked, this, &MaterialsPage::showPreviousPage);
    nextButton = new PictureButton(QStringLiteral("DaNext"), QStringLiteral("다음 페이지"), QStringLiteral("다음 ▶"),
                                   page);
    nextButton->setGeometry(524, 580, 90, 30);
    connect(nextButton, &PictureButton::clicked, this, &MaterialsPage::showNextPage);

    downloadBox = new QGroupBox(QStringLiteral("파일다운로드"), page);
    downloadBox->setObjectName(QStringLiteral("GroupBox17"));
    // Below the list, right of the paging buttons: a box over the list would
    // take the clicks meant for the file cells of other materials.
    downloadBox->setGeometry(620, 574, 366, 190);
    downloadBox->setAutoFillBackground(true);
    materialTitle = new QLabel(downloadBox);
    materialTitle->setObjectName(QStringLiteral("DaTitle"));
    materialTitle->setGeometry(16, 24, 334, 20);
    QCheckBox** checks[] = {&fileCheck1, &fileCheck2, &fileCheck3};
    for (int i = 0; i < 3; ++i) {
        QCheckBox* box = new QCheckBox(downloadBox);
        box->setObjectName(QStringLiteral("FileCheck%1").arg(i + 1));
        box->setAccessibleName(QStringLiteral("파일%1").arg(i + 1));
        box->setGeometry(16, 46 + i * 30, 334, 26);
        *checks[i] = box;
    }
    downloadButton = new QPushButton(QStringLiteral("다운로드"), downloadBox);
    downloadButton->setObjectName(QStringLiteral("DaDown"));
    downloadButton->setAccessibleName(QStringLiteral("다운로드"));
    downloadButton->setGeometry(90, 146, 90, 32);
    connect(downloadButton, &QPushButton::clicked, this, &MaterialsPage::downloadCheckedFiles);
    closeButton = new QPushButton(QStringLiteral("닫기"), downloadBox);
    closeButton->setObjectName(QStringLiteral("XiButton1"));
    closeButton->setAccessibleName(QStringLiteral("다운로드 닫기"));
    closeButton->setGeometry(190, 146, 90, 32);
    connect(closeButton, &QPushButton::clicked, this, &MaterialsPage::closeDownloadBox);
    downloadBox->hide();
}

// Slots count from 1. A number other than 1 or 2 yields the third box, so callers must keep to 1
// to 3.
QCheckBox* MaterialsPage::fileCheck(int slot) const
{
    return slot == 1 ? fileCheck1 : slot == 2 ? fileCheck2 : fileCheck3;
}

bool MaterialsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return on the main keys and Enter on the keypad have different Qt codes; both are passed
        // on as 13, the value searchKeyPressed tests.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            searchKeyPressed(13);
    }
    // The key itself goes on to the box unchanged.
    return QObject::eventFilter(watched, event);
}

void MaterialsPage::openAtFirstPage()
{
    m_pages.restart();
    listPage(1);
}

bool MaterialsPage::listPage(int page)
{
    if (!m_pages.admits(page))
        return false;
    StringGridClear(grid);
    downloadBox->hide();
    m_chosenRow = 0;
    static const QStringList columns = {"m_title", "m_file1name", "m_file2name", "m_file3name", "m_no",   "m_file1",
                                        "m_file2", "m_file3",     "m_size1",     "m_size2",     "m_size3"};
    const LoginContext& login = loginContext();
    auto busy = BusyState::of({searchButton, previousButton, nextButton});
    m_core.run(
        this,
        [academy = login.academyCode, level = login.studentLevel, search = searchText->text(), page](Database& db) {
            return usecases::readMaterialsPage(db, academy, level, search, page, PageRows, columns);
        },
        [this, busy, page](const usecases::ListPage& read) {
            // Cleared again: a read started meanwhile (a second search) may have
            // filled the grid first.
            StringGridClear(grid);
            int r = 0;
            for (const QStringList& row : read.rows) {
                ++r;
                grid->setCell(No, r, QString::number(r));
                for (int c = Title; c < Columns; ++c)
                    grid->setCell(c, r, row.value(c - Title));
                grid->setGridRowCount(r + 1);
            }
            // After a failed read the rows read so far stay; the student sees nothing more.
            if (read.complete)
                m_pages.pageRead(page, r);
            emit pageListed(read.complete);
        });
    return true;
}

void MaterialsPage::search()
{
    m_pages.currentPage = 1;
    listPage(1);
}

// An empty box ignores Enter, while the search button calls search() directly and so also lists
// with an empty text.
void MaterialsPage::searchKeyPressed(int key)
{
    if (key == 13 && !searchText->text().isEmpty())
        search();
}

void MaterialsPage::showNextPage()
{
    // The counter moves first and listPage judges the new value; a step beyond the range is
    // refused there.
    ++m_pages.currentPage;
    listPage(m_pages.currentPage);
}

void MaterialsPage::showPreviousPage()
{
    // On page 1 this asks for page 0, which is left to the check at the start of listPage.
    --m_pages.currentPage;
    listPage(m_pages.currentPage);
}

void MaterialsPage::offerDownload(int column, int row)
{
    if (grid->cell(Key, row).isEmpty())
        return;
    // Only a file cell chooses the material: the box always offers the files
    // of the material whose captions it shows.
    if (column < File1Name || column > File3Name)
        return;
    // Another material starts with nothing checked: a mark left from the one
    // before would fetch a file the student never chose.
    const bool otherMaterial = downloadBox->isHidden() || grid->cell(Key, row) != grid->cell(Key, m_chosenRow);
    m_chosenRow = row;
    const QString title = grid->cell(Title, row);
    materialTitle->setText(materialTitle->fontMetrics().elidedText(title, Qt::ElideRight, materialTitle->width()));
    materialTitle->setToolTip(title);
    // The whole title, where the box may show it cut short.
    readout::painted(materialTitle, QStringLiteral("자료 제목"), title);
    downloadBox->setAccessibleDescription(title);
    for (int slot = 1; slot <= 3; ++slot) {
        QCheckBox* box = fileCheck(slot);
        const QString name = grid->cell(Title + slot, row);
        const bool present = name.size() > 3;
        box->setText(present ? name + QLatin1Char('(') + grid->cell(Size1 - 1 + slot, row) + QStringLiteral(" KB)")
                             : QString());
        // A screen reader names the box by its file.
        box->setAccessibleName(present ? name : QStringLiteral("파일%1 없음").arg(slot));
        if (otherMaterial)
            box->setChecked(false);
        // An absent file cannot be chosen.
        box->setEnabled(present);
    }
    downloadBox->show();
    downloadBox->raise();
}

void MaterialsPage::closeDownloadBox()
{
    downloadBox->hide();
}

void MaterialsPage::downloadCheckedFiles()
{
    if (m_transfer.isBusy()) {
        dialogs().notice(QStringLiteral("업/다운로드 중에는 사용할수 없습니다."));
        return;
    }
    const QString folder = dialogs().chooseFolder(QStringLiteral("다운로드할 폴더를 선택해주세요."));
    if (folder.isEmpty())
        return;
    const int row = m_chosenRow;
    const QString remoteFolder = loginContext().remoteRoot + QStringLiteral("/datastu/");
    QList<TransferJob> jobs;
    bool checked = false;
    QStringList refused;
    QStringList queuedPaths;
    for (int slot = 1; slot <= 3; ++slot) {
        if (!fileCheck(slot)->isChecked())
            continue;
        const QString displayName = grid->cell(Title + slot, row);
        const QString serverName = grid->cell(Key + slot, row);
        // A slot without a file (display name of three characters or fewer) has nothing to fetch.
        if (row < 1 || displayName.size() <= 3 || serverName.isEmpty())
            continue;
        checked = true;
        const QString localPath = localname::pathInFolder(folder, displayName);
        // Two files of one material with the same local name would be written into one file.
        if (localPath.isEmpty() || queuedPaths.contains(localPath)) {
            refused << localname::printable(displayName);
            continue;
        }
        queuedPaths << localPath;
        TransferJob job;
        job.kind = JobKind::DataDown;
        job.localPath = localPath;
        job.remotePath = remoteFolder + serverName;
        job.sizeKb = grid->cell(Size1 - 1 + slot, row);
        job.displayName = displayName;
        jobs << job;
    }
    if (!checked) {
        // A new queue that holds nothing.
        m_transfer.clearJobs();
        dialogs().okBox(QStringLiteral("다운받을파일을 선택해주세요."));
        return;
    }
    if (!refused.isEmpty())
        dialogs().error(QStringLiteral("파일이름이 올바르지 않아 받을수 없습니다.\n")
                        + refused.join(QLatin1Char('\n')));
    // Nothing left to fetch: the queue is only cleared.
    m_transfer.start(jobs);
}
