/*
 * Lists the student's received messages and turns a selected cell into an action: a check mark
 * toggles, a title opens the message and records the first reading, and other columns go to the
 * base class. The marks exist only as "1" or "0" text in the grid until the delete button gathers
 * the keys of the checked rows into one update. That update sets m_view to 0, so the records
 * themselves stay in mess_list.
 */
#include "gui/messages/receivedmessagespage.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/db/valuehelpers.h"
#include "core/logincontext.h"
#include "core/ports.h"
#include "gui/messages/checkmarkdelegate.h"
#include "gui/widgets/stringgrid.h"

#include <QGroupBox>
#include <QPushButton>

namespace {

const MessageListPage::Design kDesign = {
    "TabSheet1", "받은쪽지함", "GroupBox1", "MessReGrid", "받은쪽지 목록", "보낸이",       40,
    "AppPre",    "AppNext",    "GroupBox4", "MessView",   "받은쪽지 내용", "SpeedButton2", "m_type4",
};

} // namespace

ReceivedMessagesPage::ReceivedMessagesPage(Database& db, SqlQuery& sql, TransferQueue& transfer, QWidget* parent)
    : MessageListPage(kDesign, db, sql, transfer, parent)
{
    // The grid is the delegate's parent because a view does not take ownership of a delegate set
    // on it.
    grid->setItemDelegateForColumn(Check, new CheckMarkDelegate(grid));
    deleteButton = new QPushButton(QStringLiteral("삭제"), listBox);
    deleteButton->setObjectName(QStringLiteral("DaSearch"));
    deleteButton->setAccessibleName(QStringLiteral("삭제"));
    deleteButton->setGeometry(508, 418, 80, 28);
    connect(deleteButton, &QPushButton::clicked, this, &ReceivedMessagesPage::deleteCheckedMessages);
    // An opened message lies over everything else of the page.
    viewBox->raise();
}

QString ReceivedMessagesPage::listStatement(int page) const
{
    const LoginContext& login = loginContext();
    return statements::receivedMessagesPage(login.memberKey, login.academyCode, page, PageRows);
}

void ReceivedMessagesPage::actOnCell(int column, int row)
{
    if (column == Check) {
        grid->setCell(Check, row,
                      grid->cell(Check, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
        return;
    }
    if (column != Title) {
        MessageListPage::actOnCell(column, row);
        return;
    }
    openMessage(row);
    // A date already there is kept, so later openings do not overwrite the first one. Filling the
    // cell also stops a second click on the title from sending the update again before the page is
    // next listed.
    if (grid->cell(ReadDate, row).isEmpty()) {
        markRead(grid->cell(Key, row));
        grid->setCell(ReadDate, row, appClock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}

bool ReceivedMessagesPage::markRead(const QString& key)
{
    try {
        DbStatement marking(m_db, m_sql,
                            QStringLiteral("update mess_list set m_modify_date=now() where m_no='") + addslash(key)
                                + QStringLiteral("'"));
        marking.execute();
    } catch (const DbError&) {
        return false;
    }
    return true;
}

void ReceivedMessagesPage::deleteCheckedMessages()
{
    if (!dialogs().confirm(QStringLiteral("정말로 삭제하시겠습니까 ?")))
        return;
    QStringList keys;
    for (int row = 1; row < grid->gridRowCount(); ++row) {
        if (grid->cell(Check, row) != QLatin1String("1"))
            continue;
        const QString key = grid->cell(Key, row);
        // The keys go into the statement unquoted: only whole numbers pass.
        bool number = false;
        // An empty key or one like "12a" fails the conversion and is left out; checked rows with
        // keys 12 and 15 give "in (12,15)".
        key.toUInt(&number);
        if (number)
            keys << key;
    }
    try {
        // The database is opened (and closed) also when no row is checked;
        // then nothing is sent.
        DbStatement deletion(m_db, m_sql,
                             keys.isEmpty() ? QString()
                                            : QStringLiteral("update mess_list set m_view=0 where m_no in (")
                                     + keys.join(QLatin1Char(',')) + QStringLiteral(")"));
        // With nothing to delete, neither the new listing nor the notice follows.
        if (keys.isEmpty())
            return;
        deletion.execute();
    } catch (const DbError&) {
        // The deletion ends silently.
        return;
    }
    // The grid still shows the old rows and marks, so the page is read again before the notice
    // appears.
    listPage(currentPage());
    dialogs().notice(QStringLiteral("삭제 되었습니다."));
}
