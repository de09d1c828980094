#pragma once

#include "core/db/dbconnection.h"
#include "core/transfer/mainftpsession.h"
#include "core/transfer/transferqueue.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class Database;
class PictureButton;
class StringGrid;

// The message box (쪽지함): the student's received and sent messages in two
// paged lists, reading, deleting and downloading attachments, and the write
// page. It has its own query on the main window's database connection, its
// own FTP client (always the default account) and its own job table, so its
// transfers run independently of the main window's.
class MessageBoxWindow : public QWidget {
    Q_OBJECT
public:
    // Grid columns of both lists.
    enum Column { Check = 0, Party, Title, SentDate, ReadDate, FileName, Key, Text, File1, Size1, Columns };

    explicit MessageBoxWindow(Database& db, QWidget* parent = nullptr);
    ~MessageBoxWindow() override;

    // PageControl1's tabs are not meant to be seen: the header images switch its pages.
    void setTabSize(int width, int height);

    bool MessList(int page);
    bool MessSeList(int page);
    bool MessConfirm(const QString& key);

    void FormShow();
    void Image2Click();
    void Image3Click();
    void Image4Click();
    void AppPreClick();
    void AppNextClick();
    void Image5Click();
    void Image6Click();
    void MessReGridSelectCell(int column, int row);
    void MessSeGridSelectCell(int column, int row);
    void SpeedButton2Click();
    void SpeedButton3Click();
    void DaSearchClick();
    void DaSearch1Click();
    void MessSendClick();
    // After each job of this window's queue, on the user-interface thread.
    void OnTerminate2();

    // The message box's transfer machinery (UpdDownClear2, FileUpload2 and
    // FileDownload2 are its operations).
    TransferQueue& transfer() { return m_transfer; }
    MessageFtp& ftp() { return m_ftp; }
    SqlQuery sql;

    int receivedPage() const { return m_rePage; }
    int receivedBound() const { return m_reBound; }
    int sentPage() const { return m_sePage; }
    int sentBound() const { return m_seBound; }

    // The "받은날짜" text of a stored m_modify_date: empty until the recipient
    // has opened the message.
    static QString receivedDate(const QString& modifyDate);

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    PictureButton* Image2 = nullptr;
    PictureButton* Image3 = nullptr;
    PictureButton* Image4 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* ProgressPanel = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    StringGrid* MessReGrid = nullptr;
    PictureButton* AppPre = nullptr;
    PictureButton* AppNext = nullptr;
    QPushButton* DaSearch = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QPlainTextEdit* MessView = nullptr;
    QPushButton* SpeedButton2 = nullptr;

    QGroupBox* GroupBox2 = nullptr;
    StringGrid* MessSeGrid = nullptr;
    PictureButton* Image5 = nullptr;
    PictureButton* Image6 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QPlainTextEdit* MessSeView = nullptr;
    QPushButton* SpeedButton3 = nullptr;

    QGroupBox* GroupBox3 = nullptr;
    QLabel* JvLabel11 = nullptr;
    QComboBox* MessReid = nullptr;
    QLabel* JvLabel1 = nullptr;
    QLineEdit* MessTitle = nullptr;
    QLabel* JvLabel2 = nullptr;
    QPlainTextEdit* MessText = nullptr;
    QLabel* JvLabel3 = nullptr;
    QLineEdit* DaFile1 = nullptr;
    QPushButton* DaSearch1 = nullptr;
    PictureButton* MessSend = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildReceivedPage();
    void buildSentPage();
    void buildWritePage();
    StringGrid* makeGrid(const QString& name, bool received, QWidget* parent);
    void makeViewBox(QWidget* parent, const QString& boxName, const QString& viewName, const QString& viewRole,
                     const QString& closeName, QGroupBox*& box, QPlainTextEdit*& view, QPushButton*& close);
    bool listInto(StringGrid* grid, const QString& statement, const char* partyType, int page, int& bound);
    void downloadAttachment(StringGrid* grid, int row);
    // The record of the write page, with the attachment fields when given.
    bool storeMessage(const QStringList& attachment);
    void disconnectFtp();

    Database& m_db;
    MessageFtp m_ftp;
    TransferQueue m_transfer;
    int m_rePage = 1;
    int m_reBound = 1000;
    int m_sePage = 1;
    int m_seBound = 1000;
};
