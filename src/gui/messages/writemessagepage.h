#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CoreThread;
class PictureButton;
class TransferQueue;
struct TransferJob;

// The write page (TabSheet3): a message to a coach of the academy, with at
// most one attached file. A message without attachment is stored at once
// (by the core); one with attachment is stored once the message box's
// follow-up has found the file whole on the server ("messup" job), from what
// the page holds then.
class WriteMessagePage : public QWidget {
    Q_OBJECT
public:
    WriteMessagePage(CoreThread& core, TransferQueue& transfer, QWidget* parent = nullptr);

    // The coaches of the academy as the recipients, none chosen (when the
    // core has read them; recipientsRefreshed follows); title, text and
    // attachment keep their contents.
    void refreshRecipients();
    void chooseAttachment(); // DaSearch1Click
    void sendMessage();      // MessSendClick
    // The message of an attachment whose upload arrived whole; the student
    // is told when the record was not stored. messageStored follows.
    void storeUploadedMessage(const TransferJob& upload);

    // The designer's names are the controls' object names.
    QGroupBox* box = nullptr;                // GroupBox3
    QLabel* recipientLabel = nullptr;        // JvLabel11
    QComboBox* recipientChoice = nullptr;    // MessReid
    QLabel* titleLabel = nullptr;            // JvLabel1
    QLineEdit* titleEdit = nullptr;          // MessTitle
    QLabel* textLabel = nullptr;             // JvLabel2
    QPlainTextEdit* textEdit = nullptr;      // MessText
    QLabel* attachmentLabel = nullptr;       // JvLabel3
    QLineEdit* attachmentPath = nullptr;     // DaFile1
    QPushButton* chooseFileButton = nullptr; // DaSearch1
    PictureButton* sendButton = nullptr;     // MessSend

signals:
    void recipientsRefreshed();
    // A message was stored (or not: the student has been told); afterUpload
    // for one whose attachment went up before.
    void messageStored(bool stored, bool afterUpload);

private:
    // A path of fewer than 4 characters is no attachment.
    bool hasAttachment() const;
    void uploadAttachment(const QString& localPath);
    // Has the core store the record of the page, with the attachment fields
    // (stored name, file name, size in KB) when given; the student is told
    // of a message sent without upload, and of any that was not stored.
    void storeMessage(const QStringList& attachment, bool afterUpload);

    CoreThread& m_core;
    TransferQueue& m_transfer;
};
