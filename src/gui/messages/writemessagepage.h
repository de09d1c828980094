#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Database;
class PictureButton;
class TransferQueue;
struct TransferJob;

// The write page (TabSheet3): a message to a coach of the academy, with at
// most one attached file. A message without attachment is stored at once;
// one with attachment is stored by the message box's follow-ups once the
// file has reached the server ("messup" job), from what the page holds then.
class WriteMessagePage : public QWidget {
    Q_OBJECT
public:
    WriteMessagePage(Database& db, TransferQueue& transfer, QWidget* parent = nullptr);

    // The coaches of the academy as the recipients, none chosen; title, text
    // and attachment keep their contents.
    void refreshRecipients();
    void chooseAttachment(); // DaSearch1Click
    void sendMessage();      // MessSendClick
    // The message of an attachment whose upload arrived whole; false, after
    // telling the student, when the record was not stored.
    bool storeUploadedMessage(const TransferJob& upload);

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

private:
    // A path of fewer than 4 characters is no attachment.
    bool hasAttachment() const;
    void uploadAttachment(const QString& localPath);
    // The record of the page, with the attachment fields (stored name, file
    // name, size in KB) when given; true when the server took it.
    bool storeMessage(const QStringList& attachment);

    Database& m_db;
    TransferQueue& m_transfer;
};
