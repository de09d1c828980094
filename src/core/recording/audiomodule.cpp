/*
 * Asks for the module's load on each call and hands out one shared table of its factory functions.
 */
#include "core/recording/audiomodule.h"

#include "core/platform/runtimemodule.h"

const AudioModule* audioModule()
{
    // Static because the returned pointer outlives the call.
    static AudioModule entries;
    static RuntimeModule module(
        "mw_audiocapture",
        {{"mw_create_audio_capture", entries.makeCapture}, {"mw_create_audio_playback", entries.makePlayback}});
    QString why;
    if (module.load(&why))
        return &entries;
    qWarning("audio module: %s", qUtf8Printable(why));
    return nullptr;
}
