#pragma once

#include <QString>
#include <QtGlobal>

// Levels of the recording format's audio: 16-bit signed little-endian
// samples, both channels alike. A level is a peak: the largest magnitude of
// the samples it covers, 0 (silence) to FullScale.
namespace audiolevel {

constexpr int FullScale = 32768;

// A recording whose peak stays below this has almost no sound in it: about
// -50 dBFS. A muted or disconnected input gives digital silence (peak 0), the
// hiss of an idle microphone stays below it, and quiet speech peaks some
// 20 dB above it.
constexpr int SilentBelow = 104;

inline bool isSilent(int peak)
{
    return peak >= 0 && peak < SilentBelow;
}

// The peak of the whole samples of data (an odd trailing byte is left out).
int peakOf(const char* data, qint64 size);

// The level in decibels of full scale (0 dBFS at FullScale); MinDecibels for
// silence and anything quieter.
constexpr double MinDecibels = -60.0;
double decibels(int peak);

// The peak of a recording file's audio, the data after its 44-byte header.
// Reading stops at the first block with a peak of at least stopAt, so a file
// with sound in it is read no further than that. -1 when the file cannot be
// read.
int filePeak(const QString& path, int stopAt = FullScale + 1);

} // namespace audiolevel

// Peaks of audio as it arrives, in windows of a fixed amount of audio, and
// the peak of everything since the last reset. Takes the data where it is:
// nothing is copied.
class PeakMeter {
public:
    explicit PeakMeter(qint64 windowBytes) : m_windowBytes(windowBytes) {}

    void reset();
    // Adds data; true when it completed a window, whose peak windowPeak() then
    // gives until the next add.
    bool add(const char* data, qint64 size);
    int windowPeak() const { return m_lastWindowPeak; }
    int overallPeak() const { return m_overallPeak; }

private:
    qint64 m_windowBytes;
    qint64 m_bytes = 0;
    int m_peak = 0;
    int m_lastWindowPeak = 0;
    int m_overallPeak = 0;
    // The first byte of a sample that the last add cut in two.
    char m_low = 0;
    bool m_hasLow = false;
};
