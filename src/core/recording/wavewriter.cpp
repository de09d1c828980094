#include "core/recording/wavewriter.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>

namespace {

void appendLe16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray le32(quint32 value)
{
    QByteArray out;
    appendLe32(out, value);
    return out;
}

} // namespace

WaveWriter::WaveWriter() = default;

WaveWriter::~WaveWriter()
{
    close();
}

QByteArray WaveWriter::header(quint32 dataSize)
{
    QByteArray h;
    h.reserve(HeaderSize);
    h.append("RIFF", 4);
    appendLe32(h, dataSize + 36);
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    appendLe32(h, 16);
    appendLe16(h, 1); // PCM
    appendLe16(h, Channels);
    appendLe32(h, SampleRate);
    appendLe32(h, ByteRate);
    appendLe16(h, BlockAlign);
    appendLe16(h, BitsPerSample);
    h.append("data", 4);
    appendLe32(h, dataSize);
    return h;
}

void WaveWriter::setDataLimit(quint64 bytes)
{
    m_dataLimit = qMin(bytes, MaxDataSize) / BlockAlign * BlockAlign;
}

bool WaveWriter::open(const QString& path)
{
    close();
    m_partialFrame.clear();
    m_dataSize = 0;
    m_sizesWrittenAt = 0;
    m_failed = false;
    m_limitReached = false;
    m_error.clear();

    m_file.setFileName(path);
    m_created = !QFileInfo::exists(path);
    // Unbuffered: every packet reaches the system at once, so a killed
    // program loses none of it, and a failed write leaves no stale buffer
    // that would keep the sizes from being written afterwards.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("녹음 파일을 만들 수 없습니다: %1 (%2)").arg(path, m_file.errorString());
        return false;
    }
    const QByteArray h = header(0);
    if (writeOut(h.constData(), h.size()) != h.size()) {
        m_error = writeErrorText(false);
        discard();
        return false;
    }
    return true;
}

void WaveWriter::discard()
{
    m_file.close();
    if (m_created)
        m_file.remove();
    m_created = false;
}

void WaveWriter::fail(const QString& message)
{
    // The first reason is the one that matters; what fails after it (the
    // sizes at the close, say) follows from it.
    if (!m_failed)
        m_error = message;
    m_failed = true;
}

qint64 WaveWriter::writeOut(const char* data, qint64 size)
{
    // A full disk takes part of a write and refuses the rest: a short count
    // first, then the system's reason on the next call.
    qint64 done = 0;
    while (done < size) {
        const qint64 n = m_file.write(data + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

QString WaveWriter::writeErrorText(bool recordingKept) const
{
    // Unix says ENOSPC; elsewhere, or when the failing call gave no reason,
    // the free space left tells.
    bool diskFull = m_file.error() == QFileDevice::ResourceError;
    if (!diskFull) {
        const QStorageInfo storage(QFileInfo(m_file.fileName()).absolutePath());
        diskFull = storage.isValid() && storage.isReady() && storage.bytesAvailable() < qint64(RefreshBytes);
    }
    if (diskFull) {
        return recordingKept ? QStringLiteral("디스크 공간이 부족하여 녹음을 계속할 수 없습니다. "
                                              "그때까지 녹음된 내용은 파일에 남아 있습니다.")
                             : QStringLiteral("디스크 공간이 부족하여 녹음을 시작할 수 없습니다.");
    }
    if (m_file.error() == QFileDevice::NoError)
        return QStringLiteral("녹음 파일에 쓸 수 없습니다: %1").arg(m_file.fileName());
    return QStringLiteral("녹음 파일에 쓸 수 없습니다: %1 (%2)").arg(m_file.fileName(), m_file.errorString());
}

void WaveWriter::writeFailed()
{
    // Taken before the clean-up below, which resets the file's error.
    fail(writeErrorText(true));
    // The system may have taken part of a frame; the data chunk holds whole
    // frames only. Shrinking a file needs no space.
    const qint64 end = HeaderSize + qint64(m_dataSize);
    if (m_file.size() != end)
        m_file.resize(end);
    writeSizes();
}

bool WaveWriter::write(const char* data, qint64 size)
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("녹음 파일이 열려 있지 않습니다.");
        return false;
    }
    if (m_failed)
        return false;
    if (size <= 0)
        return true;

    if (!m_partialFrame.isEmpty()) {
        const qint64 take = qMin<qint64>(BlockAlign - m_partialFrame.size(), size);
        m_partialFrame.append(data, take);
        data += take;
        size -= take;
        if (m_partialFrame.size() < BlockAlign)
            return true;
        const QByteArray frame = m_partialFrame;
        m_partialFrame.clear();
        if (!appendFrames(frame.constData(), frame.size()))
            return false;
    }

    const qint64 whole = size / BlockAlign * BlockAlign;
    if (whole > 0 && !appendFrames(data, whole))
        return false;
    if (size > whole)
        m_partialFrame = QByteArray(data + whole, size - whole);
    return true;
}

bool WaveWriter::appendFrames(const char* data, qint64 size)
{
    const qint64 fits = qint64(qMin<quint64>(quint64(size), m_dataLimit - m_dataSize));
    // In pieces that end where a refresh is due: however large a packet,
    // the file never holds more than RefreshBytes of audio past its sizes
    // (the repair relies on that bound).
    qint64 done = 0;
    while (done < fits) {
        const qint64 piece = qMin<qint64>(fits - done, qint64(RefreshBytes - (m_dataSize - m_sizesWrittenAt)));
        const qint64 written = writeOut(data + done, piece);
        m_dataSize += quint64(written / BlockAlign * BlockAlign);
        if (written < piece) {
            writeFailed();
            return false;
        }
        done += piece;
        if (m_dataSize - m_sizesWrittenAt >= RefreshBytes && !writeSizes())
            return false;
    }
    const bool full = fits < size;
    if (full && !writeSizes())
        return false;
    if (full) {
        m_limitReached = true;
        fail(QStringLiteral("녹음 파일이 WAVE 파일의 최대 크기에 이르러 녹음을 멈췄습니다. "
                            "그때까지 녹음된 내용은 파일에 남아 있습니다."));
        return false;
    }
    return true;
}

bool WaveWriter::writeSizes()
{
    const qint64 end = HeaderSize + qint64(m_dataSize);
    const quint32 data = quint32(m_dataSize);
    // Data size first: a RIFF size that matches the file's length then
    // vouches for the data size too, should the program die in between.
    const QByteArray dataField = le32(data);
    const QByteArray riffField = le32(data + 36);
    const bool ok = m_file.seek(40) && writeOut(dataField.constData(), 4) == 4 && m_file.seek(4)
        && writeOut(riffField.constData(), 4) == 4 && m_file.seek(end) && m_file.flush();
    if (!ok) {
        fail(writeErrorText(true));
        return false;
    }
    m_sizesWrittenAt = m_dataSize;
    return true;
}

bool WaveWriter::close()
{
    if (!m_file.isOpen())
        return true;
    m_partialFrame.clear();
    // Also after a refused write: the audio before it deserves its sizes.
    bool ok = writeSizes();
    if (ok)
        m_file.unsetError();
    m_file.close();
    if (ok && m_file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("녹음 파일을 닫을 수 없습니다: %1 (%2)").arg(m_file.fileName(), m_file.errorString()));
        ok = false;
    }
    return ok;
}
