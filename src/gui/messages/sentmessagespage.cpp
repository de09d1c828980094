/*
 * Supplies the captions, control names and listing statement of the sent list; paging, opening and
 * downloading are inherited unchanged. The login is read at each listing, so the statement follows
 * the member and academy held then.
 */
#include "gui/messages/sentmessagespage.h"

#include "core/db/statements.h"
#include "core/logincontext.h"

namespace {

const MessageListPage::Design kDesign = {
    "TabSheet2", "보낸쪽지함", "GroupBox2", "MessSeGrid", "보낸쪽지 목록", "받는이",       1,
    "Image5",    "Image6",     "GroupBox5", "MessSeView", "보낸쪽지 내용", "SpeedButton3", "m_type1",
};

} // namespace

SentMessagesPage::SentMessagesPage(Database& db, SqlQuery& sql, TransferQueue& transfer, QWidget* parent)
    : MessageListPage(kDesign, db, sql, transfer, parent)
{
}

QString SentMessagesPage::listStatement(int page) const
{
    const LoginContext& login = loginContext();
    return statements::sentMessagesPage(login.memberKey, login.academyCode, page, PageRows);
}
