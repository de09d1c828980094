#pragma once

#include "core/recording/audiolevel.h"
#include "core/recording/wavewriter.h"

#include <QObject>
#include <QString>

#include <memory>

class AudioCapture;

// Records from the system's default audio input into a WAVE file
// (wavewriter.h), measuring the input's level on the way (audiolevel.h).
// Lives on the user-interface thread: the audio source delivers its data
// through that thread's event loop.
class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Starts recording into path, 11 025 frames a second, 2 channels, 16-bit
    // integers (an existing file of that name is
    // replaced). Returns false when already recording, when there is no
    // input device, the device refuses the format or cannot be opened, or
    // the file cannot be created; errorString() then tells why and nothing
    // has changed (no file made, an existing one untouched unless it was
    // the file that could not be written).
    bool start(const QString& path);

    // Takes what the device has delivered so far, completes and closes the
    // file. Does nothing when idle.
    void stop();

    bool isRecording() const { return m_recording; }
    QString errorString() const { return m_error; }
    // The file of the current or last recording.
    QString filePath() const { return m_path; }

    // The peak of all the audio of the current or last recording (0 to
    // audiolevel::FullScale), as far as it has come.
    int recordingPeak() const { return m_level.overallPeak(); }

    // Audio between two level reports: a tenth of a second.
    static constexpr qint64 LevelWindowBytes = WaveWriter::ByteRate / 10;

    // Largest data chunk of a recording; the real limit is the format's
    // 32-bit size. Lowered only by tests.
    void setDataLimit(quint64 bytes) { m_writer.setDataLimit(bytes); }

signals:
    // The peak of the last tenth of a second of the recording (0 to
    // audiolevel::FullScale). Emitted from inside the audio input's report:
    // a receiver that wants to stop the recording does so from the event
    // loop (a queued call), as for the capture's own reports.
    void levelMeasured(int peak);
    // The recording stopped on its own because the file reached the
    // format's size limit; the file is complete up to that point.
    void stoppedBySizeLimit(const QString& message);
    // The recording stopped on its own because the audio device failed or
    // the file could not be written; what was recorded is kept.
    void failed(const QString& message);

private:
    void readAvailable();
    void writerRefused();
    void sourceFailed(const QString& message);
    void finish();

    WaveWriter m_writer;
    PeakMeter m_level{LevelWindowBytes};
    std::unique_ptr<AudioCapture> m_capture;
    QString m_path;
    QString m_error;
    bool m_recording = false;
    bool m_refused = false;
};
