#pragma once

#include "core/db/dayrecord.h"
#include "core/transfer/transferjob.h"

#include <QString>

#include <array>
#include <optional>

class Database;
class MainFtpSession;

// The homework records' work with the servers: the lookup before a
// recording goes up, the record written once it is on the server, and the
// deletion of a day's recordings.
namespace usecases {

// The student's record of day ("yyyy-MM-dd"), read before a recording goes
// up ("dataup" from the save button, "recdataup" from the unsaved list);
// nullopt on a database error (nothing is to be queued then).
std::optional<DayRecord> readDayRecordFor(Database& db, const QString& day, const QString& memberKey);

// What became of an uploaded recording.
struct RecordingStored {
    bool arrived = false; // the server holds the whole file (SIZE equals the local size)
    bool stored = false;  // and the day's record now names it; the local file is gone
};

// The follow-up of a recording's upload job: asks the server for the file's
// size on the upload's connection, writes the day's record when the file is
// there whole (the record of `write`, built from the job's record key and
// slots; but a record of the student that names the recording already is
// the one written, the recording in the slot that names it), lets go of the
// local file only then, and closes the connection. A save whose record
// reply was lost is so completed by the next save of the same recording
// ("dataup" or "recdataup"), never written into a second slot.
RecordingStored storeUploadedRecording(Database& db, MainFtpSession& ftp, const TransferJob& upload, bool workerEnded,
                                       const DayRecordWrite& write);

// The deletion of recordings of a day's record (DaSearchClick): the slots
// emptied in the record, then their files deleted on the FTP server.
struct RecordingsDeleted {
    enum class Result {
        RecordNotChanged, // a database error: nothing changed
        FilesNotDeleted,  // the record was changed, but a file could not be deleted (failedFile)
        Deleted
    };
    Result result = Result::RecordNotChanged;
    QString failedFile;
};
// The statement that empties the chosen slots of the record `key`.
QString deletionStatement(const std::array<bool, 3>& chosen, const QString& key);
RecordingsDeleted deleteRecordings(Database& db, MainFtpSession& ftp, const QString& key,
                                   const std::array<bool, 3>& chosen, const std::array<QString, 3>& files,
                                   const QString& remoteRoot);

} // namespace usecases
