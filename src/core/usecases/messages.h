#pragma once

#include "core/db/database.h"
#include "core/transfer/transferjob.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class MessageFtp;

// The message box's work with the servers: marking a message read, hiding
// received ones, the coaches to write to, storing a sent message, and what
// follows its attachment's transfers.
namespace usecases {

// Records that the student opened the message (MessConfirm); false on a database error.
bool markMessageRead(Database& db, const QString& key);
// Hides the received messages of the keys (whole numbers only; others are
// left out) from the student's list; how many keys were sent, nullopt on a
// database error. The database is opened and closed also for no key; then
// nothing is sent.
std::optional<int> hideReceivedMessages(Database& db, const QStringList& keys);
// The coaches of the academy, in m_no order; nullopt when they cannot be read.
std::optional<QList<Database::Choice>> coachesOf(Database& db, const QString& academyCode);

// A message as the write page holds it when it is stored.
struct MessageRecord {
    QString academyCode;
    QString memberKey;
    QString recipientKey; // empty: no recipient chosen
    QString title;
    QString text;
    // The attachment: the stored name on the server, the file's own name and
    // its size in KB; all empty for none.
    QString storedName;
    QString fileName;
    QString sizeKb;
};
// Inserts the message into mess_list; true when the server took it.
bool storeMessage(Database& db, const MessageRecord& message);

// After an attachment's upload: whether the server holds it whole (asked on
// a fresh connection when the server closed the upload's), the connection
// then closed.
bool attachmentArrived(MessageFtp& ftp, const TransferJob& upload, bool workerEnded);
// After the message box's queue: its connection closed.
void endMessageTransfers(MessageFtp& ftp);

} // namespace usecases
