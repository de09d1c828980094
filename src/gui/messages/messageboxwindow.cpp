#include "gui/messages/messageboxwindow.h"

#include "core/transfer/completion.h"
#include "core/transfer/localname.h"

#include "core/db/database.h"
#include "core/db/valuehelpers.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/stringgrid.h"
#include "gui/widgets/progresspanel.h"
#include "gui/widgets/textcheck.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>

namespace {

constexpr int PageRows = 20;

const QStringList kListColumns = {"선택", "보낸이", "제목", "보낸날짜", "받은날짜", "첨부파일", "키", "add", "file1", "size1"};

// The check-mark column of the received list: "1" drawn as a ticked box,
// anything else as an empty one.
class CheckMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        QStyleOptionButton box;
        const int side = qMin(option.rect.height(), 14);
        box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
        box.state = QStyle::State_Enabled
            | (index.data().toString() == QLatin1String("1") ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }
};

QString lastPart(const QString& text, QChar separator)
{
    return text.mid(text.lastIndexOf(separator) + 1);
}

} // namespace

MessageBoxWindow::MessageBoxWindow(Database& db, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      sql(db.SQLConnection1),
      m_db(db),
      m_transfer(m_ftp.IdFTP1, [this] { m_ftp.FtpConnect2(); }, TransferQueue::Worker::MessageTransferWorker)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("쪽지함"));
    setFixedSize(616, 638);
    // A secondary window: closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_ftp.IdFTP1.setPassive(true);

    buildHeader();
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 72, 616, 566);
    buildReceivedPage();
    buildSentPage();
    buildWritePage();
    PageControl1->setCurrentWidget(TabSheet1);

    auto* panel = new ::ProgressPanel(::ProgressPanel::Style::MessageBox, this);
    panel->move(104, 232);
    panel->attach(m_ftp.IdFTP1, m_transfer);
    panel->hide();
    ProgressPanel = panel;

    connect(&m_transfer, &TransferQueue::jobEnded, this, &MessageBoxWindow::OnTerminate2);
}

MessageBoxWindow::~MessageBoxWindow() = default;

void MessageBoxWindow::buildHeader()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 616, 72);
    Image1 = new QLabel(QStringLiteral("  쪽지함"), Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 616, 72);
    Image1->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2e6fba, stop:1 #7aa7dc);"
        "color: white; font-size: 20px; font-weight: bold;"));
    struct Header {
        PictureButton** button;
        const char* name;
        const char* caption;
        int x;
        void (MessageBoxWindow::*handler)();
    };
    const Header headers[] = {
        {&Image2, "Image2", "받은쪽지함", 280, &MessageBoxWindow::Image2Click},
        {&Image3, "Image3", "보낸쪽지함", 390, &MessageBoxWindow::Image3Click},
        {&Image4, "Image4", "쪽지보내기", 500, &MessageBoxWindow::Image4Click},
    };
    for (const Header& h : headers) {
        auto* b = new PictureButton(QString::fromLatin1(h.name), QString::fromUtf8(h.caption), QString::fromUtf8(h.caption),
                                    Panel1, QColor(24, 72, 140));
        b->setGeometry(h.x, 22, 104, 30);
        connect(b, &PictureButton::clicked, this, h.handler);
        *h.button = b;
    }
}

StringGrid* MessageBoxWindow::makeGrid(const QString& name, bool received, QWidget* parent)
{
    auto* grid = new StringGrid(name, parent);
    QStringList headers = kListColumns;
    if (!received)
        headers[Party] = QStringLiteral("받는이");
    grid->setColumns(headers, {received ? 40 : 1, 48, 200, 80, 80, 150, 0, 0, 1, 1});
    grid->setColumnHidden(Key, true);
    grid->setColumnHidden(Text, true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setGeometry(8, 22, 580, 384);
    if (received)
        grid->setItemDelegateForColumn(Check, new CheckMarkDelegate(grid));
    auto handler = received ? &MessageBoxWindow::MessReGridSelectCell : &MessageBoxWindow::MessSeGridSelectCell;
    connect(grid, &StringGrid::cellSelected, this, handler);
    return grid;
}

void MessageBoxWindow::buildReceivedPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("받은쪽지함"));
    GroupBox1 = new QGroupBox(QStringLiteral(" 받은쪽지함 "), TabSheet1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(6, 4, 596, 522);
    MessReGrid = makeGrid(QStringLiteral("MessReGrid"), true, GroupBox1);
    MessReGrid->setAccessibleName(QStringLiteral("받은쪽지 목록"));
    AppPre = new PictureButton(QStringLiteral("AppPre"), QStringLiteral("이전 페이지"), QStringLiteral("◀ 이전"), GroupBox1);
    AppPre->setGeometry(200, 418, 84, 28);
    connect(AppPre, &PictureButton::clicked, this, &MessageBoxWindow::AppPreClick);
    AppNext = new PictureButton(QStringLiteral("AppNext"), QStringLiteral("다음 페이지"), QStringLiteral("다음 ▶"), GroupBox1);
    AppNext->setGeometry(292, 418, 84, 28);
    connect(AppNext, &PictureButton::clicked, this, &MessageBoxWindow::AppNextClick);
    DaSearch = new QPushButton(QStringLiteral("삭제"), GroupBox1);
    DaSearch->setObjectName(QStringLiteral("DaSearch"));
    DaSearch->setAccessibleName(QStringLiteral("삭제"));
    DaSearch->setGeometry(508, 418, 80, 28);
    connect(DaSearch, &QPushButton::clicked, this, &MessageBoxWindow::DaSearchClick);

    makeViewBox(GroupBox1, QStringLiteral("GroupBox4"), QStringLiteral("MessView"), QStringLiteral("받은쪽지 내용"),
                QStringLiteral("SpeedButton2"), GroupBox4, MessView, SpeedButton2);
    connect(SpeedButton2, &QPushButton::clicked, this, &MessageBoxWindow::SpeedButton2Click);
}

void MessageBoxWindow::buildSentPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("보낸쪽지함"));
    GroupBox2 = new QGroupBox(QStringLiteral(" 보낸쪽지함 "), TabSheet2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(6, 4, 596, 522);
    MessSeGrid = makeGrid(QStringLiteral("MessSeGrid"), false, GroupBox2);
    MessSeGrid->setAccessibleName(QStringLiteral("보낸쪽지 목록"));
    Image5 = new PictureButton(QStringLiteral("Image5"), QStringLiteral("이전 페이지"), QStringLiteral("◀ 이전"), GroupBox2);
    Image5->setGeometry(200, 418, 84, 28);
    connect(Image5, &PictureButton::clicked, this, &MessageBoxWindow::Image5Click);
    Image6 = new PictureButton(QStringLiteral("Image6"), QStringLiteral("다음 페이지"), QStringLiteral("다음 ▶"), GroupBox2);
    Image6->setGeometry(292, 418, 84, 28);
    connect(Image6, &PictureButton::clicked, this, &MessageBoxWindow::Image6Click);

    makeViewBox(GroupBox2, QStringLiteral("GroupBox5"), QStringLiteral("MessSeView"), QStringLiteral("보낸쪽지 내용"),
                QStringLiteral("SpeedButton3"), GroupBox5, MessSeView, SpeedButton3);
    connect(SpeedButton3, &QPushButton::clicked, this, &MessageBoxWindow::SpeedButton3Click);
}

// The box that shows an opened message over its list, hidden until then.
void MessageBoxWindow::makeViewBox(QWidget* parent, const QString& boxName, const QString& viewName, const QString& viewRole,
                         const QString& closeName, QGroupBox*& box, QPlainTextEdit*& view, QPushButton*& close)
{
    box = new QGroupBox(QStringLiteral("쪽지보기"), parent);
    box->setObjectName(boxName);
    box->setGeometry(60, 90, 470, 280);
    box->setAutoFillBackground(true);
    view = new QPlainTextEdit(box);
    view->setObjectName(viewName);
    view->setAccessibleName(viewRole);
    view->setReadOnly(true);
    view->setGeometry(10, 22, 450, 210);
    close = new QPushButton(QStringLiteral("닫기"), box);
    close->setObjectName(closeName);
    close->setAccessibleName(QStringLiteral("쪽지보기 닫기"));
    close->setGeometry(195, 240, 80, 30);
    box->hide();
}

void MessageBoxWindow::buildWritePage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("쪽지보내기"));
    GroupBox3 = new QGroupBox(QStringLiteral(" 쪽지보내기 "), TabSheet3);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(6, 4, 596, 522);

    auto label = [this](const char* name, const char* text, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), GroupBox3);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(10, y, 76, 24);
        return l;
    };
    JvLabel11 = label("JvLabel11", "   받는이", 28);
    MessReid = new QComboBox(GroupBox3);
    MessReid->setObjectName(QStringLiteral("MessReid"));
    MessReid->setAccessibleName(QStringLiteral("받는이"));
    MessReid->setGeometry(90, 28, 200, 24);
    JvLabel11->setBuddy(MessReid);

    JvLabel1 = label("JvLabel1", "   제목", 64);
    MessTitle = new QLineEdit(GroupBox3);
    MessTitle->setObjectName(QStringLiteral("MessTitle"));
    MessTitle->setAccessibleName(QStringLiteral("제목"));
    MessTitle->setGeometry(90, 64, 490, 24);
    JvLabel1->setBuddy(MessTitle);

    JvLabel2 = label("JvLabel2", "   내용", 100);
    MessText = new QPlainTextEdit(GroupBox3);
    MessText->setObjectName(QStringLiteral("MessText"));
    MessText->setAccessibleName(QStringLiteral("내용"));
    MessText->setGeometry(90, 100, 490, 300);

    JvLabel3 = label("JvLabel3", "   파일", 412);
    DaFile1 = new QLineEdit(GroupBox3);
    DaFile1->setObjectName(QStringLiteral("DaFile1"));
    DaFile1->setAccessibleName(QStringLiteral("첨부파일"));
    DaFile1->setReadOnly(true);
    DaFile1->setGeometry(90, 412, 396, 24);
    JvLabel3->setBuddy(DaFile1);
    DaSearch1 = new QPushButton(QStringLiteral("파일찾기"), GroupBox3);
    DaSearch1->setObjectName(QStringLiteral("DaSearch1"));
    DaSearch1->setAccessibleName(QStringLiteral("파일찾기"));
    DaSearch1->setGeometry(492, 410, 88, 28);
    connect(DaSearch1, &QPushButton::clicked, this, &MessageBoxWindow::DaSearch1Click);

    MessSend = new PictureButton(QStringLiteral("MessSend"), QStringLiteral("보내기"), QStringLiteral("보내기"), GroupBox3);
    MessSend->setGeometry(248, 456, 100, 36);
    connect(MessSend, &PictureButton::clicked, this, &MessageBoxWindow::MessSendClick);
}

void MessageBoxWindow::setTabSize(int width, int height)
{
    PageControl1->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { width: %1px; height: %2px; min-width: %1px; min-height: %2px;"
                       " max-width: %1px; max-height: %2px; padding: 0px; margin: 0px; border: 0px; }")
            .arg(width)
            .arg(height));
}

void MessageBoxWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void MessageBoxWindow::FormShow()
{
    if (ProgressPanel)
        ProgressPanel->hide();
}

QString MessageBoxWindow::receivedDate(const QString& modifyDate)
{
    static const QDateTime reference(QDate(2000, 2, 23), QTime(18, 32, 55));
    const QDateTime at = QDateTime::fromString(modifyDate.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid() || at <= reference)
        return QString();
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool MessageBoxWindow::listInto(StringGrid* grid, const QString& statement, const char* partyType, int page, int& bound)
{
    m_db.DbOpen();
    StringGridClear(grid);
    try {
        sql.close();
        sql.clear();
        sql.add(statement);
        sql.open();
        int r = 0;
        while (!sql.eof()) {
            ++r;
            grid->setCell(Check, r, QStringLiteral("0"));
            const bool coach = sql.field(QString::fromLatin1(partyType)) == QLatin1String("0");
            grid->setCell(Party, r, sql.field(coach ? QStringLiteral("cname") : QStringLiteral("mname")));
            grid->setCell(Title, r, sql.field(QStringLiteral("m_title")));
            grid->setCell(SentDate, r, sql.field(QStringLiteral("m_date")));
            grid->setCell(ReadDate, r, receivedDate(sql.field(QStringLiteral("m_modify_date"))));
            grid->setCell(FileName, r, sql.field(QStringLiteral("m_file1name")));
            grid->setCell(Key, r, sql.field(QStringLiteral("m_no")));
            grid->setCell(Text, r, sql.field(QStringLiteral("m_text")));
            grid->setCell(File1, r, sql.field(QStringLiteral("m_file1")));
            grid->setCell(Size1, r, sql.field(QStringLiteral("m_size1")));
            grid->setGridRowCount(r + 1);
            sql.next();
        }
        if (r != PageRows)
            bound = page;
        m_db.DbClose(sql);
        return true;
    } catch (const DbError&) {
        // The rows filled so far stay; nothing is shown.
        return false;
    }
}

bool MessageBoxWindow::MessList(int page)
{
    if (page > m_reBound) {
        --m_rePage;
        return false;
    }
    if (page < 1) {
        m_rePage = 1;
        return false;
    }
    const LoginContext& login = loginContext();
    const QString statement = QStringLiteral(
        "select mess_list.*,coach.m_name as cname,members.m_name as mname from mess_list left join coach on "
        "coach.m_no=m_seid left join members on members.m_no=m_seid where m_type1=1 and m_reid='")
        + addslash(login.memberKey) + QStringLiteral("' and mess_list.m_academy='") + addslash(login.academyCode)
        + QStringLiteral("' and m_view=1 order by m_no desc") + QStringLiteral(" limit ")
        + QString::number((page - 1) * PageRows) + QStringLiteral(",20");
    return listInto(MessReGrid, statement, "m_type4", page, m_reBound);
}

bool MessageBoxWindow::MessSeList(int page)
{
    if (page > m_seBound) {
        --m_sePage;
        return false;
    }
    if (page < 1) {
        m_sePage = 1;
        return false;
    }
    const LoginContext& login = loginContext();
    const QString statement = QStringLiteral(
        "select mess_list.*,coach.m_name as cname,members.m_name as mname from mess_list left join coach on "
        "coach.m_no=m_reid left join members on members.m_no=m_reid where m_type4=1 and m_seid='")
        + addslash(login.memberKey) + QStringLiteral("' and mess_list.m_academy='") + addslash(login.academyCode)
        + QStringLiteral("' order by m_no desc") + QStringLiteral(" limit ") + QString::number((page - 1) * PageRows)
        + QStringLiteral(",20");
    return listInto(MessSeGrid, statement, "m_type1", page, m_seBound);
}

bool MessageBoxWindow::MessConfirm(const QString& key)
{
    m_db.DbOpen();
    try {
        sql.close();
        sql.clear();
        sql.add(QStringLiteral("update mess_list set m_modify_date=now() where m_no='") + addslash(key)
                + QStringLiteral("'"));
        sql.execute();
        m_db.DbClose(sql);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

// Opening a list starts it afresh under the bound of 1000, as the materials
// page does: messages arrive during a run, and a short page seen earlier
// must not keep the pages behind it out of reach.
void MessageBoxWindow::Image2Click()
{
    m_rePage = 1;
    m_reBound = 1000;
    MessList(1);
    PageControl1->setCurrentWidget(TabSheet1);
}

void MessageBoxWindow::Image3Click()
{
    m_sePage = 1;
    m_seBound = 1000;
    MessSeList(1);
    PageControl1->setCurrentWidget(TabSheet2);
}

void MessageBoxWindow::AppNextClick()
{
    ++m_rePage;
    MessList(m_rePage);
}

void MessageBoxWindow::AppPreClick()
{
    --m_rePage;
    MessList(m_rePage);
}

void MessageBoxWindow::Image6Click()
{
    ++m_sePage;
    MessSeList(m_sePage);
}

void MessageBoxWindow::Image5Click()
{
    --m_sePage;
    MessSeList(m_sePage);
}

void MessageBoxWindow::MessReGridSelectCell(int column, int row)
{
    if (column == Check) {
        MessReGrid->setCell(Check, row,
                            MessReGrid->cell(Check, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
    } else if (column == Title) {
        MessView->setPlainText(MessReGrid->cell(Text, row));
        GroupBox4->show();
        GroupBox4->raise();
        if (MessReGrid->cell(ReadDate, row).isEmpty()) {
            MessConfirm(MessReGrid->cell(Key, row));
            MessReGrid->setCell(ReadDate, row, appClock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    } else if (column == FileName) {
        downloadAttachment(MessReGrid, row);
    }
}

void MessageBoxWindow::MessSeGridSelectCell(int column, int row)
{
    if (column == Title) {
        MessSeView->setPlainText(MessSeGrid->cell(Text, row));
        GroupBox5->show();
        GroupBox5->raise();
    } else if (column == FileName) {
        downloadAttachment(MessSeGrid, row);
    }
}

void MessageBoxWindow::downloadAttachment(StringGrid* grid, int row)
{
    if (m_transfer.inProgress) {
        dialogs().notice(QStringLiteral("현재 다운로드 중일때는 다운이 되지 않습니다."));
        return;
    }
    const QString displayName = grid->cell(FileName, row);
    if (displayName.size() <= 1)
        return;
    const QString folder = dialogs().chooseFolder(QStringLiteral("다운로드할 폴더를 선택해주세요."));
    if (folder.isEmpty())
        return;
    const QString localPath = localname::pathInFolder(folder, displayName);
    if (localPath.isEmpty()) {
        dialogs().error(QStringLiteral("파일이름이 올바르지 않아 받을수 없습니다.\n") + localname::printable(displayName));
        return;
    }
    m_transfer.UpdDownClear();
    m_transfer.currentIndex = 0;
    m_transfer.setRow(0, {QStringLiteral("messdown"), localPath,
                          loginContext().remoteRoot + QStringLiteral("/mess/") + grid->cell(File1, row),
                          grid->cell(Size1, row), displayName});
    m_transfer.inProgress = 1;
    m_transfer.FileDownload(0);
}

void MessageBoxWindow::SpeedButton2Click()
{
    GroupBox4->hide();
}

void MessageBoxWindow::SpeedButton3Click()
{
    GroupBox5->hide();
}

void MessageBoxWindow::DaSearchClick()
{
    if (!dialogs().confirm(QStringLiteral("정말로 삭제하시겠습니까 ?")))
        return;
    m_db.DbOpen();
    try {
        sql.close();
        sql.clear();
        QStringList keys;
        for (int row = 1; row < MessReGrid->gridRowCount(); ++row) {
            if (MessReGrid->cell(Check, row) != QLatin1String("1"))
                continue;
            const QString key = MessReGrid->cell(Key, row);
            // The keys go into the statement unquoted: only whole numbers pass.
            bool number = false;
            key.toUInt(&number);
            if (number)
                keys << key;
        }
        if (keys.isEmpty()) {
            m_db.DbClose(sql);
            return;
        }
        sql.add(QStringLiteral("update mess_list set m_view=0 where m_no in (") + keys.join(QLatin1Char(','))
                + QStringLiteral(")"));
        sql.execute();
        m_db.DbClose(sql);
        MessList(m_rePage);
        dialogs().notice(QStringLiteral("삭제 되었습니다."));
    } catch (const DbError&) {
    }
}

void MessageBoxWindow::Image4Click()
{
    // The coaches of the academy, item data their m_no; none chosen. When
    // they cannot be read the list stays as it was.
    if (const auto coaches = m_db.Config_Combo(QStringLiteral("coach"), QStringLiteral("m_name"))) {
        MessReid->clear();
        for (const Database::Choice& coach : *coaches)
            MessReid->addItem(coach.text, coach.key);
    }
    MessReid->setCurrentIndex(-1);
    PageControl1->setCurrentWidget(TabSheet3);
}

void MessageBoxWindow::DaSearch1Click()
{
    const QString path = dialogs().chooseFile(QStringLiteral("첨부할 파일을 선택해주세요."));
    if (!path.isEmpty())
        DaFile1->setText(path);
}

bool MessageBoxWindow::storeMessage(const QStringList& attachment)
{
    const LoginContext& login = loginContext();
    QStringList columns{QStringLiteral("m_academy"), QStringLiteral("m_type1"), QStringLiteral("m_type2"),
                        QStringLiteral("m_type3"), QStringLiteral("m_type4"), QStringLiteral("m_seid")};
    QStringList values{login.academyCode, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"),
                       QStringLiteral("1"), login.memberKey};
    if (MessReid->currentIndex() >= 0) {
        columns << QStringLiteral("m_reid");
        values << addslash(MessReid->currentData().toString());
    }
    columns << QStringLiteral("m_title") << QStringLiteral("m_text");
    values << addslash(MessTitle->text()) << addslash(MessText->toPlainText());
    if (attachment.size() == 3) {
        columns << QStringLiteral("m_file1") << QStringLiteral("m_file1name") << QStringLiteral("m_size1");
        values << addslash(attachment.at(0)) << addslash(attachment.at(1)) << attachment.at(2);
    }
    columns << QStringLiteral("m_date");
    values << QStringLiteral("DATE");
    return m_db.SqlAdd(QStringLiteral("mess_list"), columns, values);
}

void MessageBoxWindow::MessSendClick()
{
    if (!TextCheck(MessTitle, QStringLiteral("제목을 입력하세요")))
        return;
    if (MessText->toPlainText().trimmed().isEmpty()) {
        dialogs().notice(QStringLiteral("내용을 입력하세요"));
        return;
    }
    const QString localPath = DaFile1->text();
    if (localPath.size() < 4) {
        if (storeMessage({}))
            dialogs().notice(QStringLiteral("등록되었습니다."));
        else
            dialogs().error(QStringLiteral("쪽지가 등록되지 않았습니다.잠시후에 다시 시도해주세요."));
        return;
    }
    // One transfer at a time: the running one keeps the job table.
    if (m_transfer.inProgress) {
        dialogs().notice(QStringLiteral("파일 전송 중에는 첨부파일이 있는 쪽지를 보낼수 없습니다.전송이 끝난후에 다시 보내주세요."));
        return;
    }
    m_transfer.UpdDownClear();
    m_transfer.currentIndex = 0;
    const QString storedName = loginContext().academyCode + QLatin1Char('_')
        + appClock().now().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('_')
        + RandFileName(QFileInfo(localPath).fileName());
    const QFileInfo local(localPath);
    const QString sizeKb = QString::number(local.exists() ? local.size() / 1024 : 0);
    m_transfer.setRow(0, {QStringLiteral("messup"), localPath,
                          loginContext().remoteRoot + QStringLiteral("/mess/") + storedName, sizeKb, localPath});
    m_transfer.inProgress = 1;
    m_transfer.FileUpload(0);
}

void MessageBoxWindow::disconnectFtp()
{
    disconnectQuietly(m_ftp.IdFTP1);
}

void MessageBoxWindow::OnTerminate2()
{
    const QString kind = m_transfer.currentField(job::Kind);
    if (kind == QLatin1String("messdown")) {
        if (m_transfer.startNext())
            return;
        m_transfer.inProgress = 0;
        disconnectFtp();
        // The student asked for this file: one that did not arrive whole is
        // named (a part stays, for the next download to continue).
        const QStringList missing = failedDownloads(m_transfer);
        if (!missing.isEmpty())
            dialogs().error(downloadFailureText(missing));
        return;
    }
    if (kind != QLatin1String("messup"))
        return;
    if (m_transfer.startNext())
        return;
    m_transfer.inProgress = 0;

    // The record may only point at a file that reached the server whole, by
    // the same rule as the main window's recordings. A server that closed the
    // connection right after confirming the upload is asked on a fresh one.
    const QString localPath = m_transfer.cell(job::LocalPath, 0);
    const QString remotePath = m_transfer.cell(job::RemotePath, 0);
    UploadCheck check;
    check.emptyFileCounts = true;
    check.reconnect = [this] {
        m_ftp.FtpConnect2();
        m_ftp.IdFTP1.setBinary();
    };
    const bool arrived = uploadArrived(m_transfer, check);
    disconnectFtp();
    if (!arrived) {
        dialogs().error(QStringLiteral("첨부파일이 정상적으로 업로드되지 않았습니다.다시 보내기를 클릭해주세요."));
        return;
    }

    QStringList attachment;
    if (DaFile1->text().size() > 3)
        attachment = {lastPart(remotePath, QLatin1Char('/')), QFileInfo(localPath).fileName(),
                      m_transfer.cell(job::SizeKb, 0)};
    if (!storeMessage(attachment)) {
        dialogs().error(QStringLiteral("쪽지가 등록되지 않았습니다.잠시후에 다시 시도해주세요."));
        return;
    }
    Image3Click();
}
