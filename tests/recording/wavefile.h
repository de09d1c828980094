#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// The fields of a canonical 44-byte WAVE header, read straight from bytes so
// that the tests do not lean on the code they check.
struct WaveHeader {
    QByteArray riffTag, waveTag, fmtTag, dataTag;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 format = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;

    static WaveHeader parse(const QByteArray& b)
    {
        WaveHeader h;
        if (b.size() < 44)
            return h;
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(b.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(b.constData() + at); };
        h.riffTag = b.mid(0, 4);
        h.riffSize = u32(4);
        h.waveTag = b.mid(8, 4);
        h.fmtTag = b.mid(12, 4);
        h.fmtSize = u32(16);
        h.format = u16(20);
        h.channels = u16(22);
        h.sampleRate = u32(24);
        h.byteRate = u32(28);
        h.blockAlign = u16(32);
        h.bitsPerSample = u16(34);
        h.dataTag = b.mid(36, 4);
        h.dataSize = u32(40);
        return h;
    }

    // True when this is the recorder's format: PCM, 2 x 16 bits, 11 025 Hz.
    bool isRecordingFormat() const
    {
        return riffTag == "RIFF" && waveTag == "WAVE" && fmtTag == "fmt " && fmtSize == 16 && format == 1
            && channels == 2 && sampleRate == 11025 && byteRate == 44100 && blockAlign == 4 && bitsPerSample == 16
            && dataTag == "data";
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Recognisable PCM bytes: byte i is (i * 7 + 3) mod 251.
inline QByteArray pattern(qint64 size, qint64 from = 0)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(((from + i) * 7 + 3) % 251);
    return b;
}
