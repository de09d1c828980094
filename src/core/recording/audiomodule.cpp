#include "core/recording/audiomodule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

// The module lies beside the executable; a test build also finds it in the
// build tree. Loaded once, it stays for the rest of the run.
QFunctionPointer audioModuleEntry(const char* name)
{
    QStringList places = {QCoreApplication::applicationDirPath()};
#ifdef MW_CAPTURE_BUILD_DIR
    places << QStringLiteral(MW_CAPTURE_BUILD_DIR);
#endif
    for (const QString& place : places) {
        QLibrary module(place + QStringLiteral("/mw_audiocapture"));
        if (QFunctionPointer entry = module.resolve(name))
            return entry;
    }
    return nullptr;
}
