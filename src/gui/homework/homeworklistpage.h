#pragma once

#include "core/pagedlist.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class CoreThread;
class PictureButton;
class QLabel;
class QStackedWidget;
class QWidget;
class StringGrid;
class WebViewerWindow;

// The homework list page of the main window: the student's homework records,
// newest first, twenty to a page, in its grid, read by the core. Selecting a
// recording cell plays it in the web viewer; selecting a date cell asks for
// the deletion of that day's recordings (deletionRequested). Everything here
// runs on the user-interface thread.
class HomeworkListPage : public QObject {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    // Grid columns the selection reacts to.
    enum Column { DateColumn = 2, Recording1 = 3, Recording2 = 5, Recording3 = 7, KeyColumn = 15, ColumnCount = 16 };

    // Builds the page's controls on page, which lies in pageList.
    HomeworkListPage(QStackedWidget* pageList, QWidget* page, CoreThread& core, QObject* parent = nullptr);

    // Has the core read one page of the student's records; the grid shows it
    // when it comes (pageListed). A page beyond the last-page bound or below
    // 1 is refused by undoing the caller's step on the current page number,
    // so the grid keeps what it shows. While a page is read the page buttons
    // are disabled.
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

    // Paging state for the whole run: the current page number, and the
    // last-page bound, lowered to any page that returns fewer than 20 rows
    // and never raised again.
    PagedList pages{PageSize};

    // The designer's names are the controls' object names.
    StringGrid* grid = nullptr;              // AppMainGrid
    QLabel* deletionHint = nullptr;          // Label8
    PictureButton* previousButton = nullptr; // AppPre
    PictureButton* nextButton = nullptr;     // AppNext

    // The web viewer, which is created after the main window; asked for when
    // it is needed.
    std::function<WebViewerWindow*()> viewer;

signals:
    // A page read has ended and the grid shows it (complete: every row was read).
    void pageListed(bool complete);
    // The date cell of a row was selected (AppEdit): the day's three stored
    // recording names and its record key.
    void deletionRequested(const std::array<QString, 3>& files, const QString& recordKey);

private:
    QStackedWidget* m_pageList;
    QWidget* m_page;
    CoreThread& m_core;
};
