/*
 * Maps job kinds to their texts and back through one table, and builds jobs and their table rows.
 * A kind that isDownload() does not name is run as an upload by the worker, so a new download kind
 * has to be added there.
 */
#include "core/transfer/transferjob.h"

#include "core/db/dayrecord.h"

#include <QFileInfo>

namespace {

struct KindText {
    JobKind kind;
    const char* text;
};

// Both lookups search this table: a kind without an entry here gets an empty text and cannot be
// read back.
constexpr KindText kKindTexts[] = {
    {JobKind::DataUp, "dataup"}, {JobKind::RecDataUp, "recdataup"}, {JobKind::DataDown, "datadown"},
    {JobKind::MessUp, "messup"}, {JobKind::MessDown, "messdown"},
};

} // namespace

namespace jobkind {

QString text(JobKind kind)
{
    for (const KindText& k : kKindTexts) {
        if (k.kind == kind)
            return QString::fromLatin1(k.text);
    }
    return QString();
}

std::optional<JobKind> fromText(const QString& text)
{
    for (const KindText& k : kKindTexts) {
        if (text == QLatin1String(k.text))
            return k.kind;
    }
    return std::nullopt;
}

bool isDownload(JobKind kind)
{
    return kind == JobKind::DataDown || kind == JobKind::MessDown;
}

} // namespace jobkind

QStringList TransferJob::row() const
{
    return {jobkind::text(kind), localPath, remotePath, sizeKb, displayName, recordKey, slot1, slot2, slot3};
}

TransferJob TransferJob::recordingUpload(JobKind kind, const QString& localPath, const QString& remoteRoot,
                                         const DayRecord& record)
{
    TransferJob job;
    job.kind = kind;
    job.localPath = localPath;
    const QString fileName = QFileInfo(localPath).fileName();
    job.remotePath = remoteRoot + QStringLiteral("/appstu/") + fileName;
    const QFileInfo file(localPath);
    // Whole kilobytes, rounded down: 1500 bytes give "1" and 1000 give "0", as does a path that
    // names no file.
    job.sizeKb = QString::number(file.isFile() ? file.size() / 1024 : 0);
    job.displayName = fileName;
    job.recordKey = record.key;
    job.slot1 = record.item1;
    job.slot2 = record.item12;
    job.slot3 = record.item13;
    return job;
}
