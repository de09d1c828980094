#pragma once

#include <QFunctionPointer>
#include <QString>

#include <memory>

// The audio input and output lie in a module (capture/), loaded at the
// first recording or playback: the audio libraries are many, and most starts
// use none of them. An entry point of that module, or nullptr when it cannot
// be loaded.
QFunctionPointer audioModuleEntry(const char* name);

// The object that the module's entry point name makes; nullptr, with error set
// to failure, when the module cannot be loaded. The entry is looked up once.
template <typename T>
std::unique_ptr<T> makeInAudioModule(const char* name, const QString& failure, QString& error)
{
    using Make = T* (*)();
    static Make make = nullptr;
    if (!make)
        make = reinterpret_cast<Make>(audioModuleEntry(name));
    if (!make) {
        error = failure;
        return nullptr;
    }
    return std::unique_ptr<T>(make());
}
