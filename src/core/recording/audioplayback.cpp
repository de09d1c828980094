#include "core/recording/audioplayback.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioPlayback> AudioPlayback::create(QString& error)
{
    using Create = AudioPlayback* (*)();
    static Create make = nullptr;
    if (!make)
        make = reinterpret_cast<Create>(audioModuleEntry("mw_create_audio_playback"));
    if (!make) {
        error = QStringLiteral("소리를 재생할 수 없습니다.");
        return nullptr;
    }
    return std::unique_ptr<AudioPlayback>(make());
}
