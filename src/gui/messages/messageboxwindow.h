#pragma once

#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"
#include "gui/messages/messagefollowups.h"

#include <QWidget>

class QFrame;
class QLabel;
class QTabWidget;
class CoreThread;
class PictureButton;
class ProgressPanel;
class ReceivedMessagesPage;
class SentMessagesPage;
class WriteMessagePage;

// The message box (쪽지함, Form5): the header pictures that switch between
// its received, sent and write pages, and its own transfer machinery. Its
// statements run on the core's thread (on the message box's own statement
// holder of the core's database); it has its own FTP client (always the
// default account) and its own job table, so its transfers run independently
// of the main window's; its follow-ups record a sent attachment once it is
// on the server.
class MessageBoxWindow : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxWindow(CoreThread& core, QWidget* parent = nullptr);
    ~MessageBoxWindow() override;

    // The tabs of the pages are not meant to be seen: the header pictures switch them.
    void setTabSize(int width, int height);

    // Each list starts at page 1 under a fresh bound.
    void openReceivedList(); // Image2Click
    void openSentList();     // Image3Click
    void openWritePage();    // Image4Click

    TransferQueue& transfer() { return m_transfer; }
    MessageFtp& ftp() { return m_ftp; }

    // The designer's names are the controls' object names.
    QFrame* headerPanel = nullptr;                // Panel1
    QLabel* headerPicture = nullptr;              // Image1
    PictureButton* receivedButton = nullptr;      // Image2
    PictureButton* sentButton = nullptr;          // Image3
    PictureButton* writeButton = nullptr;         // Image4
    QTabWidget* pages = nullptr;                  // PageControl1
    ReceivedMessagesPage* receivedPage = nullptr; // TabSheet1
    SentMessagesPage* sentPage = nullptr;         // TabSheet2
    WriteMessagePage* writePage = nullptr;        // TabSheet3
    ::ProgressPanel* progressPanel = nullptr;     // ProgressPanel

protected:
    // The progress panel is hidden whenever the window is shown.
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void buildHeader();

    MessageFtp m_ftp;
    TransferQueue m_transfer;
    MessageFollowUps m_followUps;
};
