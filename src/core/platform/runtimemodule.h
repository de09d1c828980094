#pragma once

#include <QFunctionPointer>
#include <QMutex>
#include <QString>

#include <atomic>
#include <initializer_list>
#include <vector>

// A library that the program loads while it runs instead of linking it, so
// that a start that needs none of it does not pay for it: the audio module,
// the browser module, the database client library. Its user keeps the
// function pointers it calls and names their symbols here; the first load()
// finds the library, loads it and resolves every symbol into its pointer.
//
// Where a library is looked for:
// - a module of the program's own, by its base name ("mw_browser" is
//   libmw_browser.so, mw_browser.dll on Windows): beside the executable, and
//   in a build with MW_BUILD_TREE_MODULES also in the build's lib/ folder,
//   whose path is then compiled in. A released program loads code from
//   nowhere else. The first of these places whose file loads and holds every
//   symbol is taken.
// - a library of the system, by its name and major version ("mariadb", 3 is
//   libmariadb.so.3) or, on Windows, by its file's base name ("libmariadb" is
//   libmariadb.dll), wherever the system's loader looks.
//
// A library stays loaded for the rest of the run. One that cannot be loaded,
// or lacks a symbol, writes no pointer and is tried again at the next load().
//
// Threads: load() may be called from any thread, from several at once; one
// of them loads the library and writes the pointers, and every caller that
// got true may read them without a lock (they are never written again).
class RuntimeModule {
public:
    // A symbol's name and the function pointer it is resolved into.
    class Symbol {
    public:
        template <typename R, typename... A>
        Symbol(const char* name, R (*&function)(A...)) : m_name(name), m_slot(&function), m_store(&store<R (*)(A...)>)
        {
        }

    private:
        friend class RuntimeModule;
        template <typename F>
        static void store(void* slot, QFunctionPointer function)
        {
            *static_cast<F*>(slot) = reinterpret_cast<F>(function);
        }
        const char* m_name;
        void* m_slot;
        void (*m_store)(void*, QFunctionPointer);
    };

    // A module of the program's own, by its base name.
    RuntimeModule(const char* baseName, std::initializer_list<Symbol> symbols);
    // A library of the system: lib<name>.so.<major>; <windowsName>.dll on Windows.
    RuntimeModule(const char* name, int major, const char* windowsName, std::initializer_list<Symbol> symbols);
    RuntimeModule(const RuntimeModule&) = delete;
    RuntimeModule& operator=(const RuntimeModule&) = delete;

    // Whether the library is loaded and every symbol resolved, now or by an
    // earlier call. If not, why holds the reason: each file tried and what
    // the system's loader said of it, or the symbol that was missing.
    bool load(QString* why = nullptr);
    // Whether an earlier load() succeeded.
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    // The library's file as the person would look for it: "libmw_browser.so"
    // or "mw_browser.dll"; "libmariadb.so.3" or "libmariadb.dll".
    QString fileName() const;

private:
    bool loadFrom(const QString& fileName, int major, QString& why);

    const QString m_name;
    const QString m_windowsName;
    const int m_major;
    const bool m_own;
    const std::vector<Symbol> m_symbols;
    QMutex m_mutex;
    std::atomic<bool> m_loaded{false};
};
