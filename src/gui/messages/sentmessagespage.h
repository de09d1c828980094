#pragma once

#include "gui/messages/messagelistpage.h"

// The sent page (TabSheet2): the messages the student sent, also those a
// recipient has deleted from his list; reading one changes nothing.
class SentMessagesPage : public MessageListPage {
    Q_OBJECT
public:
    SentMessagesPage(Database& db, SqlQuery& sql, TransferQueue& transfer, QWidget* parent = nullptr);

protected:
    QString listStatement(int page) const override;
};
