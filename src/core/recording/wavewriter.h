#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes the recording file: a RIFF WAVE file with one PCM format chunk
// (2 channels, 16 bits, 11 025 frames a second) and one data chunk.
//
// The 44-byte header goes out at open with zero sizes. While audio comes in,
// the two size fields are brought up to date at least every two seconds of
// audio (RefreshBytes; a larger packet is written in pieces with a refresh
// between them, so no more than that ever lies past the sizes), so that a program or machine that dies mid-recording
// leaves a file that is playable up to the last refresh (and fully repairable, see recordingrepair.h). Only whole
// frames reach the file; a partial frame is held back until the rest of it arrives.
//
// When a write fails (a full disk above all) the writer counts what the
// system did take, cuts a partial frame off the end and writes the sizes of
// what is left, so that the file stays a complete, playable recording up to
// that point and its header agrees with its length.
class WaveWriter {
public:
    static constexpr quint16 Channels = 2;
    static constexpr quint32 SampleRate = 11025;
    static constexpr quint16 BitsPerSample = 16;
    static constexpr quint16 BlockAlign = Channels * BitsPerSample / 8; // 4
    static constexpr quint32 ByteRate = SampleRate * BlockAlign;        // 44 100
    static constexpr qint64 HeaderSize = 44;
    // The RIFF size field (file size - 8 = data size + 36) is 32 bits wide.
    static constexpr quint64 MaxDataSize = (0xFFFFFFFFull - 36) / BlockAlign * BlockAlign;
    // Audio between two refreshes of the size fields.
    static constexpr quint64 RefreshBytes = 2 * ByteRate;

    WaveWriter();
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates the file (replacing one of the same name) and writes the
    // header. On failure returns false, errorString() says why, and a file
    // that this call created is removed again.
    bool open(const QString& path);

    // Appends PCM bytes. Returns false when the file cannot be written or
    // when the data would pass dataLimit(); in the latter case as many whole
    // frames as fit are written first and limitReached() becomes true.
    // After a false return every further write is refused, and
    // errorString() says in words for the student why (that the disk is
    // full, when it is).
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }

    // Fills in the sizes and closes the file. A held-back partial frame is
    // dropped. Returns false when the file could not be completed.
    bool close();

    bool isOpen() const { return m_file.isOpen(); }
    bool limitReached() const { return m_limitReached; }
    quint64 dataSize() const { return m_dataSize; }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_error; }

    // Largest data chunk this writer will produce; rounded down to whole
    // frames and never above MaxDataSize. Lowered only by tests.
    void setDataLimit(quint64 bytes);
    quint64 dataLimit() const { return m_dataLimit; }

    // The 44-byte header for a data chunk of dataSize bytes.
    static QByteArray header(quint32 dataSize);

private:
    // Closes without completing and removes the file if this writer
    // created it (one it replaced, or a device, is left).
    void discard();
    bool appendFrames(const char* data, qint64 size);
    // Writes as much of data as the system takes; returns that count.
    qint64 writeOut(const char* data, qint64 size);
    bool writeSizes();
    // After a failed write: keeps the whole frames on disk, refreshes the
    // sizes and refuses from then on.
    void writeFailed();
    // What the student is told about the write that just failed: that the
    // disk is full, when it is, else the system's reason. recordingKept
    // tells whether audio was being recorded (and stays in the file).
    QString writeErrorText(bool recordingKept) const;
    void fail(const QString& message);

    QFile m_file;
    QByteArray m_partialFrame;
    quint64 m_dataSize = 0;
    quint64 m_sizesWrittenAt = 0;
    quint64 m_dataLimit = MaxDataSize;
    bool m_created = false;
    bool m_failed = false;
    bool m_limitReached = false;
    QString m_error;
};
