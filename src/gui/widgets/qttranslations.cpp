/*
 * Tries one catalogue name in each folder in turn with a single translator, and stops at the first
 * that loads and installs.
 */
#include "gui/widgets/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

bool loadQtTranslations(QCoreApplication& app)
{
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // Installing takes no ownership; the application as parent keeps the translator alive after
    // the return.
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_ko"), folder) && QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}
