#pragma once

#include "gui/messages/messagelistpage.h"

// The received page (TabSheet1): the messages coaches and other students
// sent to the student, with check marks for deleting them; opening one for
// the first time records when it was read.
class ReceivedMessagesPage : public MessageListPage {
    Q_OBJECT
public:
    ReceivedMessagesPage(Database& db, SqlQuery& sql, TransferQueue& transfer, QWidget* parent = nullptr);

    // Hides the checked messages from this list (the sender still sees them
    // in his sent list), after the student confirmed it.
    void deleteCheckedMessages(); // DaSearchClick
    // Records that the student opened the message; false on a database error.
    bool markRead(const QString& key); // MessConfirm

    QPushButton* deleteButton = nullptr; // DaSearch

protected:
    QString listStatement(int page) const override;
    // The check-mark column toggles; a title opened for the first time is marked read.
    void actOnCell(int column, int row) override; // MessReGridSelectCell
};
