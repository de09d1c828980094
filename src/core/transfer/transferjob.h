#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a transfer job does. Recordings go up ("dataup" from the save button,
// "recdataup" from the unsaved list), study materials come down
// ("datadown"); the message box sends and fetches attachments ("messup",
// "messdown").
enum class JobKind { DataUp, RecDataUp, DataDown, MessUp, MessDown };

namespace jobkind {
// The one mapping between the kinds and their texts in the job table.
QString text(JobKind kind);
// nullopt for a text that names no kind (an empty cell, or anything else).
std::optional<JobKind> fromText(const QString& text);
bool isDownload(JobKind kind);
} // namespace jobkind

// One job of a queue. The sizes and keys stay texts: they come from the
// database or the file system as texts and are shown or written as texts.
struct DayRecord;

struct TransferJob {
    JobKind kind = JobKind::DataUp;
    QString localPath;
    QString remotePath;
    QString sizeKb;      // shown by the progress panel
    QString displayName; // shown by the progress panel and in the failure notice
    // Uploads of a recording: today's record (its m_no, empty when the day
    // has none) and its three recording slots as read when the job was made,
    // for the record written after the upload.
    QString recordKey;
    QString slot1;
    QString slot2;
    QString slot3;

    // The upload of the recording file at localPath to the branch's appstu
    // folder under remoteRoot (DataUp from the save button, RecDataUp from the
    // unsaved list), with today's record as it was read before the upload.
    static TransferJob recordingUpload(JobKind kind, const QString& localPath, const QString& remoteRoot,
                                       const DayRecord& record);

    // The job as the nine cells of its row in the job table (UpDownGrid):
    // kind, local path, remote path, size in KB, display name, record key
    // and the three slots.
    QStringList row() const;
};
