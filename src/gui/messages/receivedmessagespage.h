#pragma once

#include "gui/messages/messagelistpage.h"

// The received page (TabSheet1): the messages coaches and other students
// sent to the student, with check marks for deleting them; opening one for
// the first time records when it was read.
class ReceivedMessagesPage : public MessageListPage {
    Q_OBJECT
public:
    ReceivedMessagesPage(CoreThread& core, TransferQueue& transfer, QWidget* parent = nullptr);

    // Hides the checked messages from this list (the sender still sees them
    // in his sent list), after the student confirmed it; the list is read
    // again and the student told (messagesDeleted follows).
    void deleteCheckedMessages(); // DaSearchClick
    // Has the core record that the student opened the message (MessConfirm).
    void markRead(const QString& key);

    QPushButton* deleteButton = nullptr; // DaSearch

signals:
    void messagesDeleted(bool deleted);

protected:
    PageReader pageReader(int page, const QStringList& columns) const override;
    // The check-mark column toggles; a title opened for the first time is marked read.
    void actOnCell(int column, int row) override; // MessReGridSelectCell
};
