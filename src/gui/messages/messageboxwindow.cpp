/*
 * Builds the message box window and ties its received, sent and write pages to one transfer queue.
 * The header pictures call the open methods, which first have a page load its data and then bring
 * it to the front. The end of an upload travels from the queue through m_followUps to the write
 * page, which stores the message and reports back, and a stored one opens the sent list. The pages
 * share m_transfer, so a transfer begun on one keeps the queue busy for the others.
 */
#include "gui/messages/messageboxwindow.h"

#include "gui/messages/receivedmessagespage.h"
#include "gui/messages/sentmessagespage.h"
#include "gui/messages/writemessagepage.h"
#include "gui/widgets/picturebutton.h"
#include "gui/widgets/progresspanel.h"

#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

// Members are initialised in the order of their declaration, m_ftp, m_transfer, m_followUps, and
// each needs those before it: the queue takes the client, the follow-ups take both. Keep that
// order in the class.
MessageBoxWindow::MessageBoxWindow(CoreThread& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      m_transfer(
          m_ftp.client, [this] { m_ftp.connectOrRenew(); }, TransferQueue::Worker::MessageTransferWorker),
      m_followUps(m_transfer, m_ftp, core)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("쪽지함"));
    setFixedSize(616, 638);
    // A secondary window: closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_ftp.client.setPassive(true);

    buildHeader();
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    // The header's 72 pixels and these 566 fill the window's fixed height of 638.
    pages->setGeometry(0, 72, 616, 566);
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    receivedPage = new ReceivedMessagesPage(core, m_transfer);
    pages->addTab(receivedPage, QStringLiteral("받은쪽지함"));
    sentPage = new SentMessagesPage(core, m_transfer);
    pages->addTab(sentPage, QStringLiteral("보낸쪽지함"));
    writePage = new WriteMessagePage(core, m_transfer);
    pages->addTab(writePage, QStringLiteral("쪽지보내기"));
    pages->setCurrentWidget(receivedPage);

    // Created after the tab widget, this sibling is stacked above it and shows over whichever page
    // is open.
    progressPanel = new ::ProgressPanel(::ProgressPanel::Style::MessageBox, this);
    progressPanel->move(104, 232);
    progressPanel->attach(m_transfer);
    progressPanel->hide();

    // The sent list shows the new message in its first row.
    connect(&m_followUps, &MessageFollowUps::attachmentUploaded, writePage, &WriteMessagePage::storeUploadedMessage);
    // A message stored without an upload changes no page here.
    connect(writePage, &WriteMessagePage::messageStored, this, [this](bool stored, bool afterUpload) {
        if (stored && afterUpload)
            openSentList();
    });
}

MessageBoxWindow::~MessageBoxWindow() = default;

void MessageBoxWindow::buildHeader()
{
    headerPanel = new QFrame(this);
    headerPanel->setObjectName(QStringLiteral("Panel1"));
    headerPanel->setGeometry(0, 0, 616, 72);
    headerPicture = new QLabel(QStringLiteral("  쪽지함"), headerPanel);
    headerPicture->setObjectName(QStringLiteral("Image1"));
    headerPicture->setGeometry(0, 0, 616, 72);
    headerPicture->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2e6fba, stop:1 #7aa7dc);"
                       "color: white; font-size: 20px; font-weight: bold;"));
    struct Header {
        // The address of the window's own field, through which the loop below sets it.
        PictureButton** button;
        const char* name;
        const char* caption;
        int x;
        void (MessageBoxWindow::*handler)();
    };
    const Header headers[] = {
        {&receivedButton, "Image2", "받은쪽지함", 280, &MessageBoxWindow::openReceivedList},
        {&sentButton, "Image3", "보낸쪽지함", 390, &MessageBoxWindow::openSentList},
        {&writeButton, "Image4", "쪽지보내기", 500, &MessageBoxWindow::openWritePage},
    };
    for (const Header& h : headers) {
        auto* b = new PictureButton(QString::fromLatin1(h.name), QString::fromUtf8(h.caption),
                                    QString::fromUtf8(h.caption), headerPanel, QColor(24, 72, 140));
        b->setGeometry(h.x, 22, 104, 30);
        connect(b, &PictureButton::clicked, this, h.handler);
        *h.button = b;
    }
}

void MessageBoxWindow::setTabSize(int width, int height)
{
    // Equal minimum and maximum pin the size. Each arg call replaces every copy of its marker: for
    // 50 and 20, all three widths read 50px and all three heights 20px.
    pages->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { width: %1px; height: %2px; min-width: %1px; min-height: %2px;"
                       " max-width: %1px; max-height: %2px; padding: 0px; margin: 0px; border: 0px; }")
            .arg(width)
            .arg(height));
}

void MessageBoxWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    progressPanel->hide();
}

void MessageBoxWindow::openReceivedList()
{
    receivedPage->openFirstPage();
    pages->setCurrentWidget(receivedPage);
}

void MessageBoxWindow::openSentList()
{
    sentPage->openFirstPage();
    pages->setCurrentWidget(sentPage);
}

void MessageBoxWindow::openWritePage()
{
    writePage->refreshRecipients();
    pages->setCurrentWidget(writePage);
}
