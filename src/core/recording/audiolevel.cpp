/*
 * Measures peaks of 16-bit little-endian audio in memory, in a file or as it arrives. filePeak and
 * PeakMeter::add both use peakOf for the scan, and decibels turns a peak into a level. PeakMeter
 * carries its state from one add to the next, half a sample included, so data may be cut anywhere.
 */
#include "core/recording/audiolevel.h"

#include "core/recording/wavewriter.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace audiolevel {

int peakOf(const char* data, qint64 size)
{
    // Magnitudes as int: -32768 has no 16-bit opposite.
    int peak = 0;
    const qint64 samples = size / 2;
    for (qint64 i = 0; i < samples; ++i) {
        const int s = qFromLittleEndian<qint16>(data + 2 * i);
        const int magnitude = s < 0 ? -s : s;
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

double decibels(int peak)
{
    if (peak <= 0)
        return MinDecibels;
    // A peak of 16384 gives about -6 dB; a peak of 1 gives about -90 and is raised to MinDecibels.
    return qMax(MinDecibels, 20.0 * std::log10(double(peak) / FullScale));
}

int filePeak(const QString& path, int stopAt)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(WaveWriter::HeaderSize))
        return -1;
    // Whole seconds of audio a read; an even size keeps the samples whole.
    QByteArray block(qsizetype(WaveWriter::ByteRate), Qt::Uninitialized);
    int peak = 0;
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return -1;
        if (n == 0)
            return peak;
        peak = qMax(peak, peakOf(block.constData(), n));
        if (peak >= stopAt)
            return peak;
    }
}

} // namespace audiolevel

void PeakMeter::reset()
{
    m_bytes = 0;
    m_peak = 0;
    m_lastWindowPeak = 0;
    m_overallPeak = 0;
    m_hasLow = false;
}

bool PeakMeter::add(const char* data, qint64 size)
{
    if (size <= 0)
        return false;
    m_bytes += size;
    if (m_hasLow) {
        // Joins the byte kept from the last add with the first new one, low byte first.
        const char sample[2] = {m_low, data[0]};
        m_peak = qMax(m_peak, audiolevel::peakOf(sample, 2));
        m_hasLow = false;
        ++data;
        --size;
    }
    m_peak = qMax(m_peak, audiolevel::peakOf(data, size));
    if (size % 2) {
        m_low = data[size - 1];
        m_hasLow = true;
    }
    m_overallPeak = qMax(m_overallPeak, m_peak);
    if (m_bytes < m_windowBytes)
        return false;
    m_lastWindowPeak = m_peak;
    m_peak = 0;
    // With windows of 1000 bytes, 900 counted and 300 added leave 200 towards the next.
    m_bytes %= m_windowBytes;
    return true;
}
