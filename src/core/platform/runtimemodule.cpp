/*
 * Loads a shared library on demand and fills the caller's function pointers from it, all or none.
 * load() picks the candidate files by the kind of module and hands each to loadFrom(), which opens
 * the file, looks up the symbols and writes the pointers. m_loaded is set after that, still under
 * the mutex, so a thread that reads it as true also sees the written pointers.
 */
#include "core/platform/runtimemodule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

RuntimeModule::RuntimeModule(const char* baseName, std::initializer_list<Symbol> symbols)
    : m_name(QString::fromLatin1(baseName)), m_major(-1), m_own(true), m_symbols(symbols)
{
}

RuntimeModule::RuntimeModule(const char* name, int major, const char* windowsName,
                             std::initializer_list<Symbol> symbols)
    : m_name(QString::fromLatin1(name)), m_windowsName(QString::fromLatin1(windowsName)), m_major(major), m_own(false),
      m_symbols(symbols)
{
}

bool RuntimeModule::load(QString* why)
{
    if (m_loaded.load(std::memory_order_acquire))
        return true;
    QMutexLocker lock(&m_mutex);
    // Checked again under the mutex: another thread may have finished loading while this one
    // waited, and a second pass would rewrite pointers already in use.
    if (m_loaded.load(std::memory_order_relaxed))
        return true;
    QString reason;
    bool loaded = false;
    if (m_own) {
        QStringList places = {QCoreApplication::applicationDirPath()};
#ifdef MW_BUILD_TREE_MODULE_DIR
        places << QStringLiteral(MW_BUILD_TREE_MODULE_DIR);
#endif
        QStringList failures;
        for (const QString& place : places) {
            QString failure;
            loaded = loadFrom(place + QLatin1Char('/') + m_name, -1, failure);
            if (loaded)
                break;
            failures << failure;
        }
        reason = failures.join(QLatin1String("; "));
    } else {
#ifdef Q_OS_WIN
        loaded = loadFrom(m_windowsName, -1, reason);
#else
        loaded = loadFrom(m_name, m_major, reason);
#endif
    }
    if (!loaded) {
        // Set on failure only: if the first place fails and the second succeeds, the first failure
        // is dropped.
        if (why)
            *why = reason;
        return false;
    }
    m_loaded.store(true, std::memory_order_release);
    return true;
}

QString RuntimeModule::fileName() const
{
#ifdef Q_OS_WIN
    return (m_own ? m_name : m_windowsName) + QStringLiteral(".dll");
#else
    return QStringLiteral("lib") + m_name + QStringLiteral(".so")
        + (m_own ? QString() : QStringLiteral(".%1").arg(m_major));
#endif
}

// The library in one file, and every symbol of it. The pointers are written
// only when all are found.
bool RuntimeModule::loadFrom(const QString& fileName, int major, QString& why)
{
    QLibrary library;
    // A major of -1 asks for a file name without a version.
    if (major >= 0)
        library.setFileNameAndVersion(fileName, major);
    else
        library.setFileName(fileName);
    if (!library.load()) {
        why = library.errorString();
        return false;
    }
    std::vector<QFunctionPointer> found;
    found.reserve(m_symbols.size());
    for (const Symbol& symbol : m_symbols) {
        const QFunctionPointer function = library.resolve(symbol.m_name);
        if (!function) {
            // Qt's loader says nothing of a missing symbol.
            why = QStringLiteral("%1 has no %2").arg(library.fileName(), QLatin1String(symbol.m_name));
            return false;
        }
        found.push_back(function);
    }
    // found was filled in the order of m_symbols, so index i pairs each slot with its own address;
    // m_store casts that back to the slot's function type.
    for (size_t i = 0; i < m_symbols.size(); ++i)
        m_symbols[i].m_store(m_symbols[i].m_slot, found[i]);
    // QLibrary leaves the library loaded when it goes.
    return true;
}
