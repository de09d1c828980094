#include "core/recording/recorder.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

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

} // namespace

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder()
{
    stop();
}

QAudioFormat Recorder::recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(int(WaveWriter::SampleRate));
    format.setChannelCount(WaveWriter::Channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool Recorder::start(const QString& path)
{
    if (m_recording) {
        m_error = QStringLiteral("이미 녹음 중입니다.");
        return false;
    }

    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        m_error = QStringLiteral("녹음할 입력 장치가 없습니다. 마이크가 연결되어 있는지 확인해 주세요.");
        return false;
    }
    const QAudioFormat format = recordingFormat();
    if (!device.isFormatSupported(format)) {
        m_error = QStringLiteral("입력 장치 \"%1\"이(가) 녹음 형식(11025 Hz, 2채널, 16비트)을 지원하지 않습니다.")
                      .arg(device.description());
        return false;
    }

    // The audio source first: when it fails no file has been touched. Its
    // data is announced through this thread's event loop, so none is missed
    // while the file is being opened.
    auto* source = new QAudioSource(device, format, this);
    QIODevice* input = source->start();
    if (!input || source->state() == QAudio::StoppedState || source->error() != QAudio::NoError) {
        m_error = audioErrorText(source->error());
        source->stop();
        delete source;
        return false;
    }
    if (!m_writer.open(path)) {
        m_error = m_writer.errorString();
        source->stop();
        delete source;
        return false;
    }

    connect(input, &QIODevice::readyRead, this, &Recorder::readAvailable);
    connect(source, &QAudioSource::stateChanged, this, &Recorder::sourceStateChanged);
    m_source = source;
    m_input = input;
    m_path = path;
    m_error.clear();
    m_refused = false;
    m_recording = true;
    return true;
}

void Recorder::readAvailable()
{
    if (!m_recording || m_refused || !m_input)
        return;
    const QByteArray data = m_input->readAll();
    if (data.isEmpty() || m_writer.write(data))
        return;
    m_refused = true;
    // We are inside the audio source's own signal; stop it from the event loop.
    QMetaObject::invokeMethod(this, &Recorder::writerRefused, Qt::QueuedConnection);
}

void Recorder::stop()
{
    if (!m_recording)
        return;
    // What the device has delivered but not yet announced belongs in the file.
    readAvailable();
    finish();
}

void Recorder::finish()
{
    m_recording = false;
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
    if (!m_writer.close())
        m_error = m_writer.errorString();
}

void Recorder::writerRefused()
{
    if (!m_recording)
        return;
    const bool limit = m_writer.limitReached();
    const QString message = m_writer.errorString();
    finish();
    m_error = message;
    if (limit)
        emit stoppedBySizeLimit(message);
    else
        emit failed(message);
}

void Recorder::sourceStateChanged()
{
    if (!m_recording || !m_source)
        return;
    if (m_source->state() != QAudio::StoppedState || m_source->error() == QAudio::NoError)
        return;
    // The source is still busy reporting its failure; calling back into it
    // from here is not safe.
    QMetaObject::invokeMethod(this, &Recorder::sourceFailed, Qt::QueuedConnection);
}

void Recorder::sourceFailed()
{
    if (!m_recording)
        return;
    const QString message = audioErrorText(m_source ? m_source->error() : QAudio::FatalError);
    finish();
    m_error = message;
    emit failed(message);
}
