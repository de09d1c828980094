#include "core/recording/recorder.h"

#include "core/recording/audiocapture.h"

Recorder::Recorder(QObject* parent) : QObject(parent) {}

Recorder::~Recorder()
{
    stop();
}

bool Recorder::start(const QString& path)
{
    if (m_recording) {
        m_error = QStringLiteral("이미 녹음 중입니다.");
        return false;
    }

    // The audio input first: when it fails no file has been touched. Its
    // data is announced through this thread's event loop, so none is missed
    // while the file is being opened.
    std::unique_ptr<AudioCapture> capture = AudioCapture::create(m_error);
    if (!capture || !capture->start(m_error))
        return false;
    if (!m_writer.open(path)) {
        m_error = m_writer.errorString();
        return false;
    }

    capture->onData = [this] { readAvailable(); };
    capture->onFailed = [this](const QString& message) {
        // The device is still busy reporting its failure; calling back into
        // it from here is not safe.
        QMetaObject::invokeMethod(
            this, [this, message] { sourceFailed(message); }, Qt::QueuedConnection);
    };
    m_capture = std::move(capture);
    m_path = path;
    m_level.reset();
    m_error.clear();
    m_refused = false;
    m_recording = true;
    return true;
}

void Recorder::readAvailable()
{
    if (!m_recording || m_refused || !m_capture)
        return;
    const QByteArray data = m_capture->readAll();
    if (data.isEmpty())
        return;
    // Measured where it lies, on its way to the file.
    if (m_level.add(data.constData(), data.size()))
        emit levelMeasured(m_level.windowPeak());
    if (m_writer.write(data))
        return;
    m_refused = true;
    // We are inside the audio input's own report; stop it from the event loop.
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
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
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

void Recorder::sourceFailed(const QString& message)
{
    if (!m_recording)
        return;
    finish();
    m_error = message;
    emit failed(message);
}
