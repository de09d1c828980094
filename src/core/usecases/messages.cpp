/*
 * Carries out the message box's changes to mess_list and closes its attachment transfers. Marking
 * and hiding turn a database error into their return value, so no DbError leaves them. Text from
 * outside enters the two update statements either through addslash or, for the keys to hide, only
 * as whole numbers.
 */
#include "core/usecases/messages.h"

#include "core/db/valuehelpers.h"
#include "core/faillog.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"

namespace usecases {

bool markMessageRead(Database& db, const QString& key)
{
    faillog::setAction(QStringLiteral("message"));
    try {
        DbStatement marking(db, db.messageQuery,
                            QStringLiteral("update mess_list set m_modify_date=now() where m_no='") + addslash(key)
                                + QStringLiteral("'"));
        marking.execute();
    } catch (const DbError&) {
        return false;
    }
    return true;
}

std::optional<int> hideReceivedMessages(Database& db, const QStringList& keys)
{
    faillog::setAction(QStringLiteral("message"));
    QStringList numbers;
    // The keys go into the statement unquoted: only whole numbers pass.
    for (const QString& key : keys) {
        bool number = false;
        // "12a", "-3", an empty key and a number above 4294967295 all fail here and are dropped
        // without a message.
        key.toUInt(&number);
        if (number)
            numbers << key;
    }
    try {
        // Keys 12, x and 7 give "in (12,7)".
        DbStatement deletion(db, db.messageQuery,
                             numbers.isEmpty() ? QString()
                                               : QStringLiteral("update mess_list set m_view=0 where m_no in (")
                                     + numbers.join(QLatin1Char(',')) + QStringLiteral(")"));
        if (!numbers.isEmpty())
            deletion.execute();
    } catch (const DbError&) {
        return std::nullopt;
    }
    // Counts the keys that were sent, not the rows that changed: a key given twice counts twice,
    // and one without a row still counts.
    return int(numbers.size());
}

std::optional<QList<Database::Choice>> coachesOf(Database& db, const QString& academyCode)
{
    return db.choicesFrom(QStringLiteral("coach"), QStringLiteral("m_name"), academyCode);
}

bool storeMessage(Database& db, const MessageRecord& m)
{
    faillog::setAction(QStringLiteral("message"));
    faillog::addSecret(m.title);
    faillog::addSecret(m.text);
    // The two lists are matched by position: whatever adds a column must add its value at the same
    // step, or every later value lands in the wrong column.
    QStringList columns{QStringLiteral("m_academy"), QStringLiteral("m_type1"), QStringLiteral("m_type2"),
                        QStringLiteral("m_type3"),   QStringLiteral("m_type4"), QStringLiteral("m_seid")};
    QStringList values{m.academyCode,       QStringLiteral("0"), QStringLiteral("1"),
                       QStringLiteral("0"), QStringLiteral("1"), m.memberKey};
    // With no recipient the column is left out entirely instead of being sent as an empty text.
    if (!m.recipientKey.isEmpty()) {
        columns << QStringLiteral("m_reid");
        values << addslash(m.recipientKey);
    }
    columns << QStringLiteral("m_title") << QStringLiteral("m_text");
    values << addslash(m.title) << addslash(m.text);
    // The stored name alone decides: without it the file's own name and size are ignored even when
    // they are filled in.
    if (!m.storedName.isEmpty()) {
        columns << QStringLiteral("m_file1") << QStringLiteral("m_file1name") << QStringLiteral("m_size1");
        values << addslash(m.storedName) << addslash(m.fileName) << m.sizeKb;
    }
    columns << QStringLiteral("m_date");
    values << QStringLiteral("DATE");
    return db.SqlAdd(QStringLiteral("mess_list"), columns, values);
}

bool attachmentArrived(MessageFtp& ftp, const TransferJob& upload, bool workerEnded)
{
    // By the same rule as the main window's recordings. A server that closed
    // the connection right after confirming the upload is asked on a fresh one.
    UploadCheck check;
    check.emptyFileCounts = true;
    // A new FTP connection starts in ASCII type, so binary has to be set again before the file is
    // asked about.
    check.reconnect = [&ftp] {
        ftp.connectOrRenew();
        ftp.client.setBinary();
    };
    const bool arrived = uploadArrived(ftp.client, upload, workerEnded, check);
    // Only after the check, which still needs the connection.
    disconnectPlainly(ftp.client);
    return arrived;
}

void endMessageTransfers(MessageFtp& ftp)
{
    disconnectPlainly(ftp.client);
}

} // namespace usecases
