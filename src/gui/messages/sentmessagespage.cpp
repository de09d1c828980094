/*
 * Gives the shared message list the captions, object names and page read of the sent messages;
 * cell selections are left to the base class.
 */
#include "gui/messages/sentmessagespage.h"

#include "core/logincontext.h"

namespace {

// Matched to Design's fields by position; the 1 is checkWidth, against 40 on the received page.
const MessageListPage::Design kDesign = {
    "TabSheet2", "보낸쪽지함", "GroupBox2", "MessSeGrid", "보낸쪽지 목록", "받는이",       1,
    "Image5",    "Image6",     "GroupBox5", "MessSeView", "보낸쪽지 내용", "SpeedButton3", "m_type1",
};

} // namespace

SentMessagesPage::SentMessagesPage(CoreThread& core, TransferQueue& transfer, QWidget* parent)
    : MessageListPage(kDesign, core, transfer, parent)
{
}

MessageListPage::PageReader SentMessagesPage::pageReader(int page, const QStringList& columns) const
{
    const LoginContext& login = loginContext();
    return [member = login.memberKey, academy = login.academyCode, page, columns](Database& db) {
        return usecases::readSentMessages(db, member, academy, page, PageRows, columns);
    };
}
