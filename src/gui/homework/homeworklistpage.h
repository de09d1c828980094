#pragma once

#include "core/pagedlist.h"

#include <QObject>
#include <QString>

#include <functional>

class Database;
class MainFtpSession;
class PictureButton;
class QLabel;
class QStackedWidget;
class QWidget;
class StringGrid;
class WebViewerWindow;
class RecordingDeletionDialog;
class TransferQueue;

// The homework list page of the main window: the student's homework records,
// newest first, twenty to a page, in its grid. Selecting a recording cell
// plays it in the web viewer; selecting a date cell opens the deletion
// dialog for that day. Everything here runs on the user-interface thread.
class HomeworkListPage : public QObject {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    // Grid columns the selection reacts to.
    enum Column { DateColumn = 2, Recording1 = 3, Recording2 = 5, Recording3 = 7, KeyColumn = 15, ColumnCount = 16 };

    // Builds the page's controls on page, which lies in pageList. The
    // database, FTP client and job table are the main window's.
    HomeworkListPage(QStackedWidget* pageList, QWidget* page, Database& db, MainFtpSession& ftp,
                     const TransferQueue& transfer, QObject* parent = nullptr);

    // Loads one page of the student's records into the grid. A page beyond
    // the last-page bound or below 1 is refused by undoing the caller's step
    // on the current page number, so the grid keeps what it shows.
    void listPage(const QString& memberKey, int page); // AppView
    void showNextPage();                               // AppNextClick
    void showPreviousPage();                           // AppPreClick
    // A data cell was selected (grid row from 1).
    void actOnCell(int column, int row); // AppMainGridSelectCell
    // Opens a recording's play page in the web viewer and shows the viewer.
    void playRecording(const QString& fileName); // AppPlay

    // Shows this page of the page list, back on list page 1 (the navigation
    // button and a finished deletion do this).
    void showFirstPage();

    // The statement that reads one list page.
    static QString pageStatement(const QString& memberKey, int page);

    Database& db() { return m_db; }
    MainFtpSession& ftp() { return m_ftp; }
    const TransferQueue& transfer() const { return m_transfer; }

    // Paging state for the whole run: the current page number, and the
    // last-page bound, lowered to any page that returns fewer than 20 rows
    // and never raised again.
    PagedList pages{PageSize};

    // The designer's names are the controls' object names.
    StringGrid* grid = nullptr;              // AppMainGrid
    QLabel* deletionHint = nullptr;          // Label8
    PictureButton* previousButton = nullptr; // AppPre
    PictureButton* nextButton = nullptr;     // AppNext

    // The web viewer and the deletion dialog, which are created after the
    // main window; asked for when they are needed.
    std::function<WebViewerWindow*()> viewer;
    std::function<RecordingDeletionDialog*()> deletionDialog;

private:
    QStackedWidget* m_pageList;
    QWidget* m_page;
    Database& m_db;
    MainFtpSession& m_ftp;
    const TransferQueue& m_transfer;
};
