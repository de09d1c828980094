/*
 * Gives the caller sole ownership of the module's new player, leaving error untouched unless the
 * load fails.
 */
#include "core/recording/audioplayback.h"

#include "core/recording/audiomodule.h"

std::unique_ptr<AudioPlayback> AudioPlayback::create(QString& error)
{
    if (const AudioModule* module = audioModule())
        return std::unique_ptr<AudioPlayback>(module->makePlayback());
    error = QStringLiteral("소리를 재생할 수 없습니다.");
    return nullptr;
}
