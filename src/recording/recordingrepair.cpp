/*
 * Rewrites the two size fields of a WAVE header from the file's real length. repairRecordings
 * hands each matching file of a folder to repairWaveFile, which inspects the header read-only and
 * reopens the file for writing only when the sizes disagree.
 */
#include "recordingrepair.h"

#include "wavewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

quint32 le32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

bool writeLe32At(QFile &file, qint64 offset, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return file.seek(offset) && file.write(bytes, 4) == 4;
}

} // namespace

WaveRepairResult repairWaveFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return WaveRepairResult::Failed;
    const qint64 length = file.size();
    const QByteArray h = file.read(WaveWriter::HeaderSize);
    file.close();
    if (h.size() < WaveWriter::HeaderSize)
        return WaveRepairResult::NotWave;

    // Only the canonical layout the recorder writes: "fmt " of 16 bytes at
    // 12, PCM, and the data chunk right behind it at 36.
    const quint16 blockAlign = le16At(h, 32);
    // A blockAlign of 0 must be turned away here, because the frame rounding below divides by it.
    if (!h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt " || le32At(h, 16) != 16
        || le16At(h, 20) != 1 || blockAlign == 0 || h.mid(36, 4) != "data")
        return WaveRepairResult::NotWave;

    const quint64 riffSize = le32At(h, 4);
    const quint64 dataSize = le32At(h, 40);
    // The RIFF size is data + 36 and must fit in 32 bits, so data is capped at the last whole
    // frame below that: 4294967256 for a blockAlign of 4.
    const quint64 maxData = (0xFFFFFFFFull - 36) / blockAlign * blockAlign;
    // Division and multiplication drop a partial frame: 1003 bytes behind the header with a
    // blockAlign of 4 count as 1000.
    const quint64 data = qMin<quint64>(quint64(length - WaveWriter::HeaderSize) / blockAlign * blockAlign,
                                       maxData);

    if (riffSize == data + 36 && dataSize == data && quint64(length) == data + WaveWriter::HeaderSize)
        return WaveRepairResult::Intact;
    // A complete file with further chunks behind its data (written by
    // another program) is consistent too.
    if (riffSize + 8 == quint64(length) && dataSize + WaveWriter::HeaderSize <= quint64(length)
        && dataSize % blockAlign == 0)
        return WaveRepairResult::Intact;

    // ReadWrite keeps the existing contents; WriteOnly alone would empty the recording.
    if (!file.open(QIODevice::ReadWrite))
        return WaveRepairResult::Failed;
    const qint64 wanted = qint64(data) + WaveWriter::HeaderSize;
    // As data was rounded down, wanted is never above length, so resize can only cut. Each step
    // runs only if the one before it succeeded.
    const bool ok = (length == wanted || file.resize(wanted))
                    && writeLe32At(file, 40, quint32(data))
                    && writeLe32At(file, 4, quint32(data + 36)) && file.flush();
    file.close();
    return ok ? WaveRepairResult::Repaired : WaveRepairResult::Failed;
}

QStringList repairRecordings(const QString &folder)
{
    QStringList repaired;
    const QDir dir(folder);
    // Without QDir::CaseSensitive the pattern also matches "A.WAV".
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (repairWaveFile(entry.filePath()) == WaveRepairResult::Repaired)
            repaired << entry.fileName();
    }
    return repaired;
}
