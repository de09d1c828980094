#pragma once

#include <QFunctionPointer>

// The audio input and output lie in a module (capture/), loaded at the
// first recording or playback: the audio libraries are many, and most starts
// use none of them. An entry point of that module, or nullptr when it cannot
// be loaded.
QFunctionPointer audioModuleEntry(const char* name);
