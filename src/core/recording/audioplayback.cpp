/*
 * Gets the player from the audio module by entry name, so this code needs no Qt Multimedia.
 */
#include "core/recording/audioplayback.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioPlayback> AudioPlayback::create(QString& error)
{
    return makeInAudioModule<AudioPlayback>("mw_create_audio_playback", QStringLiteral("소리를 재생할 수 없습니다."),
                                            error);
}
