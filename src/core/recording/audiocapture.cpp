/*
 * Hands the caller sole ownership of the capture the audio module makes; error is written only
 * when loading fails.
 */
#include "core/recording/audiocapture.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioCapture> AudioCapture::create(QString& error)
{
    if (const AudioModule* module = audioModule())
        return std::unique_ptr<AudioCapture>(module->makeCapture());
    error = QStringLiteral("오디오 입력을 시작할 수 없습니다.");
    return nullptr;
}
