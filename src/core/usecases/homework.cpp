#include "core/usecases/homework.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/db/valuehelpers.h"
#include "core/faillog.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

const char* const kSlotColumns[3] = {" m_item1='',m_item1_time='',", " m_item12='',m_item12_time='',",
                                     " m_item13='',m_item13_time='',"};

// A stored name that would lead the delete out of the recordings folder is
// no recording file name.
bool plainFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..")
        && name != QLatin1String(".");
}

// The record of the upload, written into the record that names the
// recording already, if one does. A statement whose reply was lost (the
// connection dropped, the server restarted after its commit) may have
// written it: the save that follows completes that record instead of
// naming the recording a second time. The records are read right before the
// write, on the same connection, since the record read before the upload
// says nothing of a write that went into another day's record (an unsaved
// recording of an earlier day is filed under the day of its upload).
bool writeRecord(Database& db, const DayRecordWrite& write)
{
    faillog::setAction(QStringLiteral("save"));
    if (write.fileName.isEmpty())
        return writeRow(db, dayRecordChange(write));
    try {
        // The lookup's statement is held until the write is over, so that
        // both go over one connection.
        DbStatement lookup(db, db.lookupQuery, recordsNamingStatement(write.memberKey, write.fileName));
        DayRecordWrite into = write;
        for (SqlQuery& rows = lookup.select(); !rows.eof(); rows.next()) {
            const QString named[3] = {rows.field(QStringLiteral("m_item1")), rows.field(QStringLiteral("m_item12")),
                                      rows.field(QStringLiteral("m_item13"))};
            // The server compares without case; the name must be the same.
            if (std::find(std::begin(named), std::end(named), write.fileName) != std::end(named)) {
                into.key = rows.field(QStringLiteral("m_no"));
                into.item1 = named[0];
                into.item12 = named[1];
                into.item13 = named[2];
                break;
            }
        }
        return writeRow(db, dayRecordChange(into));
    } catch (const DbError&) {
        // Without the records nobody can say where the recording belongs.
        return false;
    }
}

} // namespace

namespace usecases {

std::optional<DayRecord> readDayRecordFor(Database& db, const QString& day, const QString& memberKey)
{
    try {
        // Released like every other lookup, so the idle connection is dropped.
        return readDayRecord(db, day, memberKey);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

RecordingStored storeUploadedRecording(Database& db, MainFtpSession& ftp, const TransferJob& upload, bool workerEnded,
                                       const DayRecordWrite& write)
{
    faillog::setAction(QStringLiteral("save"));
    RecordingStored out;
    // Asked on the connection of the upload: one the server has closed
    // counts as no size, and the student saves again.
    out.arrived = uploadArrived(ftp.client, upload, workerEnded);
    if (out.arrived) {
        // The local recording goes only once the record names it: when the
        // statement fails, the file stays for the next save.
        out.stored = writeRecord(db, write);
        if (out.stored && !write.fileName.isEmpty() && QFileInfo::exists(upload.localPath))
            QFile::remove(upload.localPath);
    }
    // The upload's worker has ended, and with it every transfer of this
    // client (an operation returns only once its transfer's reply is read or
    // the connection dropped): nothing is left to abort, so QUIT alone ends
    // the session, without an ABOR's round trip before it.
    disconnectPlainly(ftp.client);
    return out;
}

QString deletionStatement(const std::array<bool, 3>& chosen, const QString& key)
{
    QString s = QStringLiteral("update app_list set ");
    for (int i = 0; i < 3; ++i)
        if (chosen[i])
            s += QLatin1String(kSlotColumns[i]);
    return s + QStringLiteral(" m_modify_date=now() where m_no='") + addslash(key) + QStringLiteral("'");
}

RecordingsDeleted deleteRecordings(Database& db, MainFtpSession& ftp, const QString& key,
                                   const std::array<bool, 3>& chosen, const std::array<QString, 3>& files,
                                   const QString& remoteRoot)
{
    faillog::setAction(QStringLiteral("delete"));
    RecordingsDeleted out;
    try {
        DbStatement change(db, db.query, deletionStatement(chosen, key));
        change.execute();
    } catch (const DbError&) {
        return out;
    }
    out.result = RecordingsDeleted::Result::FilesNotDeleted;
    const QString folder = remoteRoot + QStringLiteral("/appstu/");
    QString deleting;
    try {
        ftp.connectWithRetries();
        for (int slot = 0; slot < 3; ++slot) {
            if (chosen[slot] && plainFileName(files[slot])) {
                deleting = files[slot];
                ftp.client.deleteFile(folder + deleting);
            }
        }
        out.result = RecordingsDeleted::Result::Deleted;
    } catch (const FtpError&) {
        // The first file that did not go, and the later ones with it.
        out.failedFile = deleting;
    }
    // The connection is not left open for the next transfer to trip on.
    ftp.disconnectFromServer();
    return out;
}

} // namespace usecases
