#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// The system's default audio input, delivering 11 025 frames a second,
// 2 channels, 16-bit integers (the WAVE writer's format). Used on the thread
// that made it: its data is announced through that thread's event loop.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // An idle capture, or nullptr with the person's text in `error` when the
    // audio subsystem cannot be loaded.
    static std::unique_ptr<AudioCapture> create(QString& error);

    // Starts delivering. False, with the person's text in `error`, when there
    // is no input device, it refuses the format or cannot be opened.
    virtual bool start(QString& error) = 0;
    // What has been delivered and not yet taken.
    virtual QByteArray readAll() = 0;
    // Delivers and announces nothing more.
    virtual void stop() = 0;

    // Both are called from inside the device's own report: the capture may
    // be stopped or destroyed only later, from the event loop.
    std::function<void()> onData;
    std::function<void(const QString& message)> onFailed;
};
