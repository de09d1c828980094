#include "gui/messages/sentmessagespage.h"

#include "core/db/valuehelpers.h"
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
    return QStringLiteral(
               "select mess_list.*,coach.m_name as cname,members.m_name as mname from mess_list left join coach on "
               "coach.m_no=m_reid left join members on members.m_no=m_reid where m_type4=1 and m_seid='")
        + addslash(login.memberKey) + QStringLiteral("' and mess_list.m_academy='") + addslash(login.academyCode)
        + QStringLiteral("' order by m_no desc") + QStringLiteral(" limit ") + QString::number((page - 1) * PageRows)
        + QStringLiteral(",20");
}
