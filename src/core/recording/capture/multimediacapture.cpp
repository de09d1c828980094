// The audio capture through Qt Multimedia, in a module of its own: the
// library brings the audio server's client and the codecs with it, and
// loading them only at the first recording keeps them out of the start.
#include "core/recording/audiocapture.h"
#include "core/recording/capture/recordingformat.h"
#include "core/recording/wavewriter.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

namespace {

QString audioErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("오디오 입력 장치를 열 수 없습니다.");
    case QAudio::IOError:
        return QStringLiteral("오디오 입력 장치에서 읽는 중 오류가 났습니다.");
    case QAudio::UnderrunError:
        return QStringLiteral("오디오 입력이 끊겼습니다.");
    case QAudio::FatalError:
        return QStringLiteral("오디오 입력 장치를 쓸 수 없습니다. 오디오 서비스가 실행 중인지 확인해 주세요.");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("오디오 입력을 시작할 수 없습니다.");
}

// A QObject of its own for the connections: destroyed, it takes them and
// its pending calls with it.
class MultimediaCapture : public QObject, public AudioCapture {
public:
    ~MultimediaCapture() override { stop(); }

    bool start(QString& error) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            error = QStringLiteral("녹음할 입력 장치가 없습니다. 마이크가 연결되어 있는지 확인해 주세요.");
            return false;
        }
        const QAudioFormat format = recordingFormat();
        if (!device.isFormatSupported(format)) {
            error = QStringLiteral("입력 장치 \"%1\"이(가) 녹음 형식(11025 Hz, 2채널, 16비트)을 지원하지 않습니다.")
                        .arg(device.description());
            return false;
        }
        // Without a parent: stop() may be called inside one of its signals,
        // so it is deleted from the event loop, never with the capture.
        auto* source = new QAudioSource(device, format);
        QIODevice* input = source->start();
        if (!input || source->state() == QAudio::StoppedState || source->error() != QAudio::NoError) {
            error = audioErrorText(source->error());
            source->stop();
            delete source;
            return false;
        }
        connect(input, &QIODevice::readyRead, this, [this] {
            if (onData)
                onData();
        });
        connect(source, &QAudioSource::stateChanged, this, [this] { sourceStateChanged(); });
        m_source = source;
        m_input = input;
        return true;
    }

    QByteArray readAll() override { return m_input ? m_input->readAll() : QByteArray(); }

    void stop() override
    {
        if (m_source) {
            disconnect(m_source, nullptr, this, nullptr);
            if (m_input)
                disconnect(m_input, nullptr, this, nullptr);
            m_source->stop();
            // May be running inside one of the source's own signals.
            m_source->deleteLater();
        }
        m_source = nullptr;
        m_input = nullptr;
    }

private:
    void sourceStateChanged()
    {
        if (!m_source || m_source->state() != QAudio::StoppedState || m_source->error() == QAudio::NoError)
            return;
        if (onFailed)
            onFailed(audioErrorText(m_source->error()));
    }

    QPointer<QAudioSource> m_source;
    QPointer<QIODevice> m_input;
};

} // namespace

extern "C" Q_DECL_EXPORT AudioCapture* mw_create_audio_capture()
{
    return new MultimediaCapture;
}
