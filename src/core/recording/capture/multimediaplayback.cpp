// Playback of a recording through Qt Multimedia, in the audio module beside
// the capture: an audio output fed from the file's data chunk as it plays.
#include "core/recording/audioplayback.h"
#include "core/recording/capture/recordingformat.h"
#include "core/recording/wavewriter.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QtEndian>
#include <QTimer>

namespace {

// The 44-byte header of the recorder's files: one PCM format chunk of its
// format, then the data chunk.
bool isRecordingHeader(const QByteArray& h)
{
    if (h.size() != WaveWriter::HeaderSize)
        return false;
    const char* p = h.constData();
    auto u16 = [p](int at) { return qFromLittleEndian<quint16>(p + at); };
    auto u32 = [p](int at) { return qFromLittleEndian<quint32>(p + at); };
    return h.startsWith("RIFF") && h.mid(8, 8) == "WAVEfmt " && u32(16) == 16 && u16(20) == 1
        && u16(22) == WaveWriter::Channels && u32(24) == WaveWriter::SampleRate && u16(34) == WaveWriter::BitsPerSample
        && h.mid(36, 4) == "data";
}

class MultimediaPlayback : public QObject, public AudioPlayback {
public:
    MultimediaPlayback()
    {
        m_drain.setSingleShot(true);
        connect(&m_drain, &QTimer::timeout, this, [this] { end(QString()); });
    }
    ~MultimediaPlayback() override { stop(); }

    bool play(const QString& path, QString& error) override
    {
        stop();
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            error = QStringLiteral("녹음 파일을 열 수 없습니다: %1").arg(path);
            return false;
        }
        // The recorder's header, whatever the sizes in it say: the data runs
        // to the end of the file.
        if (!isRecordingHeader(file->read(WaveWriter::HeaderSize))) {
            error = QStringLiteral("재생할 수 없는 녹음 파일입니다: %1").arg(path);
            return false;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            error = QStringLiteral("소리를 낼 출력 장치가 없습니다. 스피커가 연결되어 있는지 확인해 주세요.");
            return false;
        }
        const QAudioFormat format = recordingFormat();
        if (!device.isFormatSupported(format)) {
            error = QStringLiteral("출력 장치 \"%1\"이(가) 녹음 형식을 재생하지 않습니다.").arg(device.description());
            return false;
        }
        // Without a parent, deleted from the event loop: stop() may run inside
        // one of its signals.
        auto* sink = new QAudioSink(device, format);
        connect(sink, &QAudioSink::stateChanged, this, [this] { sinkStateChanged(); });
        // The file goes with the sink, which reads it until its stop.
        QFile* data = file.release();
        data->setParent(sink);
        sink->start(data);
        if (sink->state() == QAudio::StoppedState && sink->error() != QAudio::NoError) {
            error = QStringLiteral("소리 출력 장치를 열 수 없습니다.");
            disconnect(sink, nullptr, this, nullptr);
            sink->deleteLater();
            return false;
        }
        m_sink = sink;
        m_file = data;
        return true;
    }

    void stop() override
    {
        m_drain.stop();
        if (m_sink) {
            disconnect(m_sink, nullptr, this, nullptr);
            m_sink->stop();
            m_sink->deleteLater();
        }
        m_sink = nullptr;
        m_file = nullptr;
    }

    bool isPlaying() const override { return m_sink != nullptr; }

private:
    void sinkStateChanged()
    {
        if (!m_sink)
            return;
        const QAudio::State state = m_sink->state();
        if (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError
            && m_sink->error() != QAudio::UnderrunError) {
            end(QStringLiteral("소리를 재생하는 중 오류가 났습니다."));
        } else if ((state == QAudio::IdleState || state == QAudio::StoppedState) && m_file && m_file->atEnd()) {
            // All of the file is with the output; what it holds plays out first.
            if (!m_drain.isActive())
                m_drain.start(int(qint64(m_sink->bufferSize()) * 1000 / WaveWriter::ByteRate) + 50);
        }
    }

    void end(const QString& message)
    {
        stop();
        if (onEnded)
            onEnded(message);
    }

    QPointer<QAudioSink> m_sink;
    QPointer<QFile> m_file;
    QTimer m_drain;
};

} // namespace

extern "C" Q_DECL_EXPORT AudioPlayback* mw_create_audio_playback()
{
    return new MultimediaPlayback;
}
