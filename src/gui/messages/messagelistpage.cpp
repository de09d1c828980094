/*
 * Shows one page of messages in a grid, opens a message's text in a box over the list and queues
 * its attachment for download. The Design passed in supplies the object names, captions and party
 * column, so one class serves differing lists. listPage clears the grid, has the core run the
 * reader that pageReader returns, and fills the grid in the callback. Opening and downloading then
 * work from the grid's cells alone, including the hidden ones, without another read. The current
 * page and its bound live in m_pages, which is told of a page only after a complete read.
 */
#include "gui/messages/messagelistpage.h"

#include "core/logincontext.h"
#include "core/ports.h"
#include "core/transfer/localname.h"
#include "core/transfer/transferqueue.h"
#include "core/usecases/corethread.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/stringgrid.h"

#include <QDateTime>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// In the order of the grid's columns; the constructor replaces the Party heading with the one from
// the design.
const QStringList kListColumns = {"선택",     "보낸이", "제목", "보낸날짜", "받은날짜",
                                  "첨부파일", "키",     "add",  "file1",    "size1"};

} // namespace

MessageListPage::MessageListPage(const Design& design, CoreThread& core, TransferQueue& transfer, QWidget* parent)
    : QWidget(parent), m_core(core), m_transfer(transfer), m_partyType(design.partyType)
{
    setObjectName(QString::fromLatin1(design.page));
    listBox = new QGroupBox(QStringLiteral(" %1 ").arg(QString::fromUtf8(design.caption)), this);
    listBox->setObjectName(QString::fromLatin1(design.box));
    listBox->setGeometry(6, 4, 596, 522);

    grid = new StringGrid(QString::fromLatin1(design.grid), listBox);
    grid->setAccessibleName(QString::fromUtf8(design.gridRole));
    QStringList headers = kListColumns;
    headers[Party] = QString::fromUtf8(design.partyHeader);
    // The last two columns carry data for the download; they keep a width of one pixel and are not
    // hidden like Key and Text.
    grid->setColumns(headers, {design.checkWidth, 48, 200, 80, 80, 150, 0, 0, 1, 1});
    grid->setColumnHidden(Key, true);
    grid->setColumnHidden(Text, true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setGeometry(8, 22, 580, 384);
    connect(grid, &StringGrid::cellSelected, this, [this](int column, int row) { actOnCell(column, row); });

    previousButton = new PictureButton(QString::fromLatin1(design.previous), QStringLiteral("이전 페이지"),
                                       QStringLiteral("◀ 이전"), listBox);
    previousButton->setGeometry(200, 418, 84, 28);
    connect(previousButton, &PictureButton::clicked, this, &MessageListPage::showPreviousPage);
    nextButton = new PictureButton(QString::fromLatin1(design.next), QStringLiteral("다음 페이지"),
                                   QStringLiteral("다음 ▶"), listBox);
    nextButton->setGeometry(292, 418, 84, 28);
    connect(nextButton, &PictureButton::clicked, this, &MessageListPage::showNextPage);

    // Over the list, hidden until a message is opened.
    viewBox = new QGroupBox(QStringLiteral("쪽지보기"), listBox);
    viewBox->setObjectName(QString::fromLatin1(design.viewBox));
    // The box ends at 90 + 280 = 370, above the paging buttons at 418, so these stay within reach
    // while a message is open.
    viewBox->setGeometry(60, 90, 470, 280);
    viewBox->setAutoFillBackground(true);
    messageView = new QPlainTextEdit(viewBox);
    messageView->setObjectName(QString::fromLatin1(design.view));
    messageView->setAccessibleName(QString::fromUtf8(design.viewRole));
    messageView->setReadOnly(true);
    messageView->setGeometry(10, 22, 450, 210);
    closeButton = new QPushButton(QStringLiteral("닫기"), viewBox);
    closeButton->setObjectName(QString::fromLatin1(design.close));
    closeButton->setAccessibleName(QStringLiteral("쪽지보기 닫기"));
    closeButton->setGeometry(195, 240, 80, 30);
    connect(closeButton, &QPushButton::clicked, this, &MessageListPage::closeMessage);
    viewBox->hide();
}

// Gives the date to show as the time of receipt, or an empty string when the text is no valid date
// or is not later than the reference. "2000-02-23 18:32:55" gives an empty cell, while "2000-02-23
// 18:32:56" is shown. Spaces around the text are dropped before it is parsed.
QString MessageListPage::receivedDate(const QString& modifyDate)
{
    static const QDateTime reference(QDate(2000, 2, 23), QTime(18, 32, 55));
    const QDateTime at = QDateTime::fromString(modifyDate.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid() || at <= reference)
        return QString();
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A refused page leaves the grid as it is and starts no read. True means only that a read was
// handed to the core; the rows arrive later, in the callback, which ends with pageListed.
bool MessageListPage::listPage(int page)
{
    if (!m_pages.admits(page))
        return false;
    StringGridClear(grid);
    // The callback picks values by their position in this list, so a column added or moved here
    // shifts the row.value indexes below.
    const QStringList columns = {QString::fromLatin1(m_partyType),
                                 "cname",
                                 "mname",
                                 "m_title",
                                 "m_date",
                                 "m_modify_date",
                                 "m_file1name",
                                 "m_no",
                                 "m_text",
                                 "m_file1",
                                 "m_size1"};
    // The callback holds a copy of busy, so the state lasts at least until the read has been dealt
    // with.
    auto busy = BusyState::of({previousButton, nextButton});
    m_core.run(this, pageReader(page, columns), [this, busy, page](const usecases::ListPage& read) {
        // Cleared again: a read started meanwhile (a second search) may have
        // filled the grid first.
        StringGridClear(grid);
        int r = 0;
        for (const QStringList& row : read.rows) {
            ++r;
            grid->setCell(Check, r, QStringLiteral("0"));
            // The first column tells which name applies: "0" takes cname at index 1, any other
            // value takes mname at index 2.
            const bool coach = row.value(0) == QLatin1String("0");
            grid->setCell(Party, r, coach ? row.value(1) : row.value(2));
            grid->setCell(Title, r, row.value(3));
            grid->setCell(SentDate, r, row.value(4));
            grid->setCell(ReadDate, r, receivedDate(row.value(5)));
            grid->setCell(FileName, r, row.value(6));
            grid->setCell(Key, r, row.value(7));
            grid->setCell(Text, r, row.value(8));
            grid->setCell(File1, r, row.value(9));
            grid->setCell(Size1, r, row.value(10));
            // Row 0 is the header, so messages start at row 1 and three of them make four grid
            // rows.
            grid->setGridRowCount(r + 1);
        }
        // A read that broke off leaves its rows in the grid but does not count as a page read,
        // since its row count says nothing about where the list ends.
        if (read.complete)
            m_pages.pageRead(page, r);
        emit pageListed(read.complete);
    });
    return true;
}

void MessageListPage::openFirstPage()
{
    // Restarted before the call, because listPage checks the page against the state held in
    // m_pages.
    m_pages.restart();
    listPage(1);
}

void MessageListPage::showNextPage()
{
    // The step is taken before the check: from page 3 this asks for page 4, and listPage decides
    // whether it may be read.
    ++m_pages.currentPage;
    listPage(m_pages.currentPage);
}

void MessageListPage::showPreviousPage()
{
    // From page 1 this asks for page 0, which is likewise left to the check in listPage.
    --m_pages.currentPage;
    listPage(m_pages.currentPage);
}

void MessageListPage::closeMessage()
{
    viewBox->hide();
}

void MessageListPage::keyPressEvent(QKeyEvent* event)
{
    // The box covers most of the list: Escape, which the list, the text and
    // the button leave to the page, closes it as "닫기" does.
    if (event->key() == Qt::Key_Escape && !viewBox->isHidden()) {
        closeMessage();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageListPage::actOnCell(int column, int row)
{
    // Clicks in the other columns do nothing here.
    if (column == Title)
        openMessage(row);
    else if (column == FileName)
        downloadAttachment(row);
}

void MessageListPage::openMessage(int row)
{
    // The text was stored in the hidden column when the page was listed. Set as plain text, it
    // shows any markup in a message as typed characters.
    messageView->setPlainText(grid->cell(Text, row));
    viewBox->show();
    viewBox->raise();
}

void MessageListPage::downloadAttachment(int row)
{
    // Asked before the folder dialog, so that nobody picks a folder for a download that cannot
    // start.
    if (m_transfer.isBusy()) {
        dialogs().notice(QStringLiteral("현재 다운로드 중일때는 다운이 되지 않습니다."));
        return;
    }
    const QString displayName = grid->cell(FileName, row);
    // A name of one character or none counts as no attachment: "a" stops here, "ab" goes on.
    if (displayName.size() <= 1)
        return;
    const QString folder = dialogs().chooseFolder(QStringLiteral("다운로드할 폴더를 선택해주세요."));
    if (folder.isEmpty())
        return;
    const QString localPath = localname::pathInFolder(folder, displayName);
    // An empty path means that no local name could be made from the display name; the error box
    // shows its printable form.
    if (localPath.isEmpty()) {
        dialogs().error(QStringLiteral("파일이름이 올바르지 않아 받을수 없습니다.\n")
                        + localname::printable(displayName));
        return;
    }
    TransferJob download;
    download.kind = JobKind::MessDown;
    download.localPath = localPath;
    // The server's file is found by the name in File1, while the local file is named after the
    // display name.
    download.remotePath = loginContext().remoteRoot + QStringLiteral("/mess/") + grid->cell(File1, row);
    download.sizeKb = grid->cell(Size1, row);
    download.displayName = displayName;
    // The queue holds this one job; what follows its end is left to the queue's completion
    // handler.
    m_transfer.start({download});
}
