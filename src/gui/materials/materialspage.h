#pragma once

#include "core/pagedlist.h"

#include <QObject>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class CoreThread;
class PictureButton;
class StringGrid;
class TransferQueue;

// The materials page's content on JvStandardPage3: the list of the study
// materials posted for the student's level (da_list), 20 a page, newest
// first, with a title search, and the download box that queues the chosen
// material's files as "datadown" jobs in the main window's job table. The
// main window's completion handler runs the queue and reports its end.
class MaterialsPage : public QObject {
    Q_OBJECT
public:
    static constexpr int PageRows = 20;
    // Grid columns: 0-4 shown, 5-11 hidden data for the download.
    enum Column {
        No = 0,
        Title,
        File1Name,
        File2Name,
        File3Name,
        Key,
        File1,
        File2,
        File3,
        Size1,
        Size2,
        Size3,
        Columns
    };

    MaterialsPage(QWidget* page, CoreThread& core, TransferQueue& transfer);

    // Has the core read a page; false when it was out of range (the step is
    // undone). The grid shows the page when it comes (pageListed).
    bool listPage(int page); // DaList

    // Page 1 of the titles that hold the search text.
    void search(); // DaSearchClick
    // A key typed into the search box; Enter (13) in a non-empty box searches.
    void searchKeyPressed(int key); // DaSearchTextKeyPress
    void showNextPage();            // DaNextClick
    void showPreviousPage();        // DaPreClick
    // A file cell of a material opens the download box with its title and
    // files; another material's cell moves the box to that material, its
    // check marks cleared.
    void offerDownload(int column, int row); // DaGridSelectCell
    // Queues the checked files of the chosen material into a chosen folder.
    void downloadCheckedFiles(); // DaDownClick
    void closeDownloadBox();     // XiButton1Click

    // Opening the page: page 1 under the bound of 1000.
    void openAtFirstPage();

    int currentPage() const { return m_pages.currentPage; }
    int lastPageBound() const { return m_pages.lastPageBound; }
    int chosenRow() const { return m_chosenRow; }

    // The designer's names are the controls' object names.
    StringGrid* grid = nullptr;              // DaGrid
    PictureButton* previousButton = nullptr; // DaPre
    PictureButton* nextButton = nullptr;     // DaNext
    QGroupBox* searchBox = nullptr;          // GroupBox18
    QLineEdit* searchText = nullptr;         // DaSearchText
    QPushButton* searchButton = nullptr;     // DaSearch
    QGroupBox* downloadBox = nullptr;        // GroupBox17
    QLabel* materialTitle = nullptr;         // the chosen material's title in the box
    QCheckBox* fileCheck1 = nullptr;         // FileCheck1
    QCheckBox* fileCheck2 = nullptr;         // FileCheck2
    QCheckBox* fileCheck3 = nullptr;         // FileCheck3
    QPushButton* downloadButton = nullptr;   // DaDown
    QPushButton* closeButton = nullptr;      // XiButton1

signals:
    // A page read has ended and the grid shows it (complete: every row was read).
    void pageListed(bool complete);

private:
    QCheckBox* fileCheck(int slot) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    CoreThread& m_core;
    TransferQueue& m_transfer;
    PagedList m_pages{PageRows};
    int m_chosenRow = 0;
};
