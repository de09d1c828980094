/*
 * Feeds the shared message list with what the student received and adds check marks, deletion and
 * the read date. Cell selections arrive in actOnCell, which toggles a mark, opens a message or
 * hands on to the base class. Database work goes to the core as closures over copied values, and
 * their callbacks touch the widgets.
 */
#include "gui/messages/receivedmessagespage.h"

#include "core/logincontext.h"
#include "core/ports.h"
#include "core/usecases/corethread.h"
#include "core/usecases/messages.h"
#include "gui/messages/checkmarkdelegate.h"
#include "gui/widgets/busystate.h"
#include "gui/widgets/stringgrid.h"

#include <QGroupBox>
#include <QPushButton>

namespace {

// The values are matched to Design's fields by position, so a field added or moved there needs the
// same change here.
const MessageListPage::Design kDesign = {
    "TabSheet1", "받은쪽지함", "GroupBox1", "MessReGrid", "받은쪽지 목록", "보낸이",       40,
    "AppPre",    "AppNext",    "GroupBox4", "MessView",   "받은쪽지 내용", "SpeedButton2", "m_type4",
};

} // namespace

ReceivedMessagesPage::ReceivedMessagesPage(CoreThread& core, TransferQueue& transfer, QWidget* parent)
    : MessageListPage(kDesign, core, transfer, parent)
{
    grid->setItemDelegateForColumn(Check, new CheckMarkDelegate(grid));
    deleteButton = new QPushButton(QStringLiteral("삭제"), listBox);
    deleteButton->setObjectName(QStringLiteral("DaSearch"));
    deleteButton->setAccessibleName(QStringLiteral("삭제"));
    deleteButton->setGeometry(508, 418, 80, 28);
    connect(deleteButton, &QPushButton::clicked, this, &ReceivedMessagesPage::deleteCheckedMessages);
    // An opened message lies over everything else of the page.
    viewBox->raise();
}

MessageListPage::PageReader ReceivedMessagesPage::pageReader(int page, const QStringList& columns) const
{
    const LoginContext& login = loginContext();
    // Key and academy code are copied into the closure, so it does not look at loginContext() when
    // it runs later.
    return [member = login.memberKey, academy = login.academyCode, page, columns](Database& db) {
        return usecases::readReceivedMessages(db, member, academy, page, PageRows, columns);
    };
}

void ReceivedMessagesPage::actOnCell(int column, int row)
{
    if (column == Check) {
        // Anything but "1" counts as unchecked: an empty cell becomes "1", then "0", then "1"
        // again.
        grid->setCell(Check, row,
                      grid->cell(Check, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
        return;
    }
    if (column != Title) {
        MessageListPage::actOnCell(column, row);
        return;
    }
    openMessage(row);
    if (grid->cell(ReadDate, row).isEmpty()) {
        markRead(grid->cell(Key, row));
        // Filled in without waiting for the core, so opening the row again before the list is
        // reread does not call markRead twice.
        grid->setCell(ReadDate, row, appClock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}

void ReceivedMessagesPage::markRead(const QString& key)
{
    // A failure changes nothing the student sees: the next opening tries again.
    m_core.run(
        this, [key](Database& db) { return usecases::markMessageRead(db, key); }, [](bool) {});
}

void ReceivedMessagesPage::deleteCheckedMessages()
{
    if (!dialogs().confirm(QStringLiteral("정말로 삭제하시겠습니까 ?")))
        return;
    QStringList keys;
    // Starts at row 1, leaving out row 0. The keys are gathered before the core runs, so marks
    // changed meanwhile do not alter the deletion.
    for (int row = 1; row < grid->gridRowCount(); ++row) {
        if (grid->cell(Check, row) == QLatin1String("1"))
            keys << grid->cell(Key, row);
    }
    auto busy = BusyState::of(deleteButton);
    m_core.run(
        this, [keys](Database& db) { return usecases::hideReceivedMessages(db, keys); },
        [this, busy](const std::optional<int>& sent) {
            // A failed deletion, or one of nothing, ends silently.
            const bool deleted = sent && *sent > 0;
            if (deleted) {
                // This only requests the read; the grid changes when the rows arrive.
                listPage(currentPage());
                dialogs().notice(QStringLiteral("삭제 되었습니다."));
            }
            // Emitted after success and failure alike, but not when the student declined the
            // question.
            emit messagesDeleted(deleted);
        });
}
