#pragma once

#include <QString>

#include <functional>
#include <memory>

// Plays a recording file (the recorder's WAVE format, wavewriter.h) on the
// system's default audio output. Used on the thread that made it: its end is
// announced through that thread's event loop.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;

    // An idle player, or nullptr with the person's text in `error` when the
    // audio subsystem cannot be loaded.
    static std::unique_ptr<AudioPlayback> create(QString& error);

    // Starts playing path from its beginning (a playback under way is
    // stopped first). False, with the person's text in `error`, when the file
    // cannot be read or is not a recording, or there is no output device or
    // it cannot be opened.
    virtual bool play(const QString& path, QString& error) = 0;
    // Stops at once; announces nothing.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // The file has played to its end (empty message) or the output failed
    // (the person's text); called from the event loop, playback stopped.
    std::function<void(const QString& message)> onEnded;
};
