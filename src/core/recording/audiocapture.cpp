#include "core/recording/audiocapture.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioCapture> AudioCapture::create(QString& error)
{
    using Create = AudioCapture* (*)();
    static Create make = nullptr;
    if (!make)
        make = reinterpret_cast<Create>(audioModuleEntry("mw_create_audio_capture"));
    if (!make) {
        error = QStringLiteral("오디오 입력을 시작할 수 없습니다.");
        return nullptr;
    }
    return std::unique_ptr<AudioCapture>(make());
}
