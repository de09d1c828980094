#pragma once

#include "core/pagedlist.h"

#include <QObject>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Database;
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
    enum Column { No = 0, Title, File1Name, File2Name, File3Name, Key, File1, File2, File3, Size1, Size2, Size3, Columns };

    MaterialsPage(QWidget* page, Database& db, TransferQueue& transfer);

    // Lists a page; false when it was out of range (the step is undone) or
    // the listing failed.
    bool DaList(int page);

    void DaSearchClick();
    // A key typed into the search box; Enter (13) in a non-empty box searches.
    void DaSearchTextKeyPress(int key);
    void DaNextClick();
    void DaPreClick();
    void DaGridSelectCell(int column, int row);
    void DaDownClick();
    void XiButton1Click();

    // Opening the page: page 1 under the bound of 1000.
    void openAtFirstPage();

    int currentPage() const { return m_pages.currentPage; }
    int lastPageBound() const { return m_pages.lastPageBound; }
    int chosenRow() const { return m_chosenRow; }

    // The statement DaList sends for a page (exposed for its tests).
    QString listStatement(int page) const;

    StringGrid* DaGrid = nullptr;
    PictureButton* DaPre = nullptr;
    PictureButton* DaNext = nullptr;
    QGroupBox* GroupBox18 = nullptr;
    QLineEdit* DaSearchText = nullptr;
    QPushButton* DaSearch = nullptr;
    QGroupBox* GroupBox17 = nullptr;
    QCheckBox* FileCheck1 = nullptr;
    QCheckBox* FileCheck2 = nullptr;
    QCheckBox* FileCheck3 = nullptr;
    QPushButton* DaDown = nullptr;
    QPushButton* XiButton1 = nullptr;

private:
    QCheckBox* fileCheck(int slot) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    Database& m_db;
    TransferQueue& m_transfer;
    PagedList m_pages{PageRows};
    int m_chosenRow = 0;
};
