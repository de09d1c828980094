#include "core/recording/audiocapture.h"

#include <QCoreApplication>
#include <QLibrary>

// The capture itself lies in a module (capture/), loaded at the first
// recording: the audio libraries are many, and most starts record nothing.
// It lies beside the executable; a test build also finds it in the build tree.
std::unique_ptr<AudioCapture> AudioCapture::create(QString& error)
{
    using Create = AudioCapture* (*)();
    static Create make = nullptr;
    if (!make) {
        QStringList places = {QCoreApplication::applicationDirPath()};
#ifdef MW_CAPTURE_BUILD_DIR
        places << QStringLiteral(MW_CAPTURE_BUILD_DIR);
#endif
        for (const QString& place : places) {
            QLibrary module(place + QStringLiteral("/mw_audiocapture"));
            if ((make = reinterpret_cast<Create>(module.resolve("mw_create_audio_capture"))))
                break;
        }
    }
    if (!make) {
        error = QStringLiteral("오디오 입력을 시작할 수 없습니다.");
        return nullptr;
    }
    return std::unique_ptr<AudioCapture>(make());
}
