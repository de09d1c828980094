#include "core/recording/recordingrepair.h"

#include "core/recording/recordinglist.h"
#include "core/recording/wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

quint32 le32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

bool writeLe32At(QFile& file, qint64 offset, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return file.seek(offset) && file.write(bytes, 4) == 4;
}

// Sizes the recorder can leave: 36 and 0 at the open; at each refresh the
// data size first (whole frames), then the RIFF size, so the RIFF size never
// runs ahead of the data. Zero for both is a header never filled in.
bool recorderSizes(quint64 riffSize, quint64 dataSize)
{
    if (dataSize % WaveWriter::BlockAlign != 0)
        return false;
    if (riffSize == 0)
        return dataSize == 0;
    return riffSize >= 36 && (riffSize - 36) % WaveWriter::BlockAlign == 0 && riffSize - 36 <= dataSize;
}

bool isChunkId(const QByteArray& id)
{
    for (const char c : id) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return id.at(0) != ' ';
}

// Whether the bytes from `from` to the end are a tag that another program
// put behind the audio rather than audio of ours written after the last
// refresh: an ID3v2 tag (at the start, or with its footer at the end), an
// ID3v1 tag at the end, an APE tag (its header or footer anywhere in these
// bytes), a Lyrics3 tag, or RIFF chunks (LIST, "id3 ", ...) that fill the
// rest exactly. The caller has made sure these bytes are few (at most one
// refresh's worth), so they are read whole.
bool tagBehindAudio(QFile& file, qint64 from, qint64 length)
{
    if (!file.seek(from))
        return true;
    const QByteArray tail = file.read(length - from);
    if (tail.size() != length - from)
        return true;
    if (tail.startsWith("ID3") || tail.contains("APETAGEX") || tail.contains("LYRICSBEGIN"))
        return true;
    if (tail.size() >= 128 && tail.mid(tail.size() - 128, 3) == "TAG")
        return true;
    if (tail.size() >= 10 && tail.mid(tail.size() - 10, 3) == "3DI")
        return true;
    qint64 at = 0;
    while (tail.size() - at >= 8) {
        if (!isChunkId(tail.mid(at, 4)))
            return false;
        const qint64 size = le32At(tail, int(at + 4));
        const qint64 end = at + 8 + size;
        if (end == tail.size())
            return true;
        at = end + (size & 1);
    }
    return at == tail.size();
}

} // namespace

WaveRepairResult repairWaveFile(const QString& path)
{
    if (!isRecordingFileName(QFileInfo(path).fileName()))
        return WaveRepairResult::NotRecording;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return WaveRepairResult::Failed;
    const qint64 length = file.size();
    const QByteArray h = file.read(WaveWriter::HeaderSize);
    if (h.size() < WaveWriter::HeaderSize)
        return WaveRepairResult::NotRecording;

    // Every byte but the two sizes is the recorder's: "fmt " of 16 bytes,
    // PCM, 2 channels, 11 025 Hz, 16 bits, and the data chunk right behind.
    const QByteArray ours = WaveWriter::header(0);
    if (h.left(4) != ours.left(4) || h.mid(8, 32) != ours.mid(8, 32))
        return WaveRepairResult::NotRecording;

    const quint64 riffSize = le32At(h, 4);
    const quint64 dataSize = le32At(h, 40);
    const quint64 audio = quint64(length - WaveWriter::HeaderSize);
    // The recorder stops at the format's limit; a longer file is not its own.
    if (!recorderSizes(riffSize, dataSize) || audio >= WaveWriter::MaxDataSize + WaveWriter::BlockAlign)
        return WaveRepairResult::NotRecording;
    if (riffSize == audio + 36 && dataSize == audio)
        return WaveRepairResult::Intact;
    // The writer puts whole frames only into the file, in write calls that
    // start and end on frames (a killed write stops on a page, which is on a
    // frame too), and refreshes the sizes before more than RefreshBytes lie
    // past them. Bytes past the sizes that break either rule, or that read
    // as a tag, are not the recorder's: the file stays as it is.
    if (audio % WaveWriter::BlockAlign != 0)
        return WaveRepairResult::NotRecording;
    if (audio > dataSize
        && (audio - dataSize > WaveWriter::RefreshBytes
            || tagBehindAudio(file, WaveWriter::HeaderSize + qint64(dataSize), length)))
        return WaveRepairResult::NotRecording;
    const quint64 data = audio;
    file.close();

    if (!file.open(QIODevice::ReadWrite))
        return WaveRepairResult::Failed;
    const bool ok = writeLe32At(file, 40, quint32(data)) && writeLe32At(file, 4, quint32(data + 36)) && file.flush();
    file.close();
    return ok ? WaveRepairResult::Repaired : WaveRepairResult::Failed;
}

QStringList repairRecordings(const QString& folder)
{
    QStringList repaired;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.wav")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (repairWaveFile(entry.filePath()) == WaveRepairResult::Repaired)
            repaired << entry.fileName();
    }
    return repaired;
}
