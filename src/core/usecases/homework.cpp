#include "core/usecases/homework.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/db/valuehelpers.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"

#include <QFile>
#include <QFileInfo>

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
    RecordingStored out;
    // Asked on the connection of the upload: one the server has closed
    // counts as no size, and the student saves again.
    out.arrived = uploadArrived(ftp.client, upload, workerEnded);
    if (out.arrived) {
        // The local recording goes only once the record names it: when the
        // statement fails, the file stays for the next save.
        out.stored = writeRow(db, dayRecordChange(write));
        if (out.stored && !write.fileName.isEmpty() && QFileInfo::exists(upload.localPath))
            QFile::remove(upload.localPath);
    }
    ftp.disconnectFromServer();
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
