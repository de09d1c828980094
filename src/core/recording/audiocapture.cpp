/*
 * Makes a capture through makeInAudioModule, handing it an entry name, a Korean message and
 * `error`.
 */
#include "core/recording/audiocapture.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioCapture> AudioCapture::create(QString& error)
{
    return makeInAudioModule<AudioCapture>("mw_create_audio_capture",
                                           QStringLiteral("오디오 입력을 시작할 수 없습니다."), error);
}
