#pragma once

#include "gui/messages/messagelistpage.h"

// The sent page (TabSheet2): the messages the student sent, also those a
// recipient has deleted from his list; reading one changes nothing.
class SentMessagesPage : public MessageListPage {
    Q_OBJECT
public:
    SentMessagesPage(CoreThread& core, TransferQueue& transfer, QWidget* parent = nullptr);

protected:
    PageReader pageReader(int page, const QStringList& columns) const override;
};
