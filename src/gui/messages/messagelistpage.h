#pragma once

#include "core/pagedlist.h"

#include "core/usecases/lists.h"

#include <QString>
#include <QWidget>

#include <functional>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class CoreThread;
class Database;
class PictureButton;
class StringGrid;
class TransferQueue;

// What the received and the sent page of the message box share: a list of
// 20 messages a page, newest first, paged under a last-page bound; a box
// that shows an opened message over the list; and the download of a
// message's attachment as a "messdown" job of the message box's queue.
class MessageListPage : public QWidget {
    Q_OBJECT
public:
    // Grid columns of both lists.
    enum Column { Check = 0, Party, Title, SentDate, ReadDate, FileName, Key, Text, File1, Size1, Columns };
    static constexpr int PageRows = 20;

    // What tells the two pages apart on the screen and in the list.
    struct Design {
        const char* page;    // the tab sheet
        const char* caption; // the list box's caption
        const char* box;
        const char* grid;
        const char* gridRole;    // accessible names are Korean
        const char* partyHeader; // "보낸이" or "받는이"
        int checkWidth;          // the check-mark column is only shown on the received page
        const char* previous;
        const char* next;
        const char* viewBox;
        const char* view;
        const char* viewRole;
        const char* close;
        // The column that tells whether the other party is a coach ("0") or
        // a member: m_type4 for the sender, m_type1 for the recipient.
        const char* partyType;
    };

    // The "받은날짜" text of a stored m_modify_date: empty until the recipient
    // has opened the message.
    static QString receivedDate(const QString& modifyDate);

    // Has the core read a page; false when it was out of range (the step is
    // undone). The grid shows it when it comes (pageListed); after a failed
    // read the rows read so far stay and nothing is shown.
    bool listPage(int page); // MessList, MessSeList
    // Page 1 under a fresh bound of 1000: messages arrive during a run, and
    // a short page seen earlier must not keep the pages behind it out of reach.
    void openFirstPage();
    void showNextPage();     // AppNextClick, Image6Click
    void showPreviousPage(); // AppPreClick, Image5Click
    void closeMessage();     // SpeedButton2Click, SpeedButton3Click

    int currentPage() const { return m_pages.currentPage; }
    int lastPageBound() const { return m_pages.lastPageBound; }

    // The designer's names are the controls' object names.
    QGroupBox* listBox = nullptr;            // GroupBox1, GroupBox2
    StringGrid* grid = nullptr;              // MessReGrid, MessSeGrid
    PictureButton* previousButton = nullptr; // AppPre, Image5
    PictureButton* nextButton = nullptr;     // AppNext, Image6
    QGroupBox* viewBox = nullptr;            // GroupBox4, GroupBox5
    QPlainTextEdit* messageView = nullptr;   // MessView, MessSeView
    QPushButton* closeButton = nullptr;      // SpeedButton2, SpeedButton3

signals:
    // A page read has ended and the grid shows it (complete: every row was read).
    void pageListed(bool complete);

protected:
    MessageListPage(const Design& design, CoreThread& core, TransferQueue& transfer, QWidget* parent);
    // Escape closes an open view box.
    void keyPressEvent(QKeyEvent* event) override;

    // The read of a page's columns, to run on the core's thread (its values
    // taken now).
    using PageReader = std::function<usecases::ListPage(Database&)>;
    virtual PageReader pageReader(int page, const QStringList& columns) const = 0;
    // A selected cell: the title opens the message, the attachment's name
    // downloads it.
    virtual void actOnCell(int column, int row); // MessSeGridSelectCell

    void openMessage(int row);
    void downloadAttachment(int row);

    CoreThread& m_core;
    TransferQueue& m_transfer;

private:
    const char* m_partyType;
    PagedList m_pages{PageRows};
};
