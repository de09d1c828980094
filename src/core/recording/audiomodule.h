#pragma once

class AudioCapture;
class AudioPlayback;

// The audio input and output lie in a module (capture/), loaded at the
// first recording or playback: the audio libraries are many, and most starts
// use none of them.
struct AudioModule {
    AudioCapture* (*makeCapture)() = nullptr;
    AudioPlayback* (*makePlayback)() = nullptr;
};

// The module's entry points; nullptr when it cannot be loaded (the reason
// goes to the log), and it is tried again at the next call.
const AudioModule* audioModule();
