/*
 * Gives the program one shared dialogs, shell and clock object each, with a built-in
 * implementation unless a replacement has been set.
 */
#include "ports.h"

#include "messagedialogs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

class DesktopShell : public Shell {
public:
    bool openProgram(const QString& program, const QStringList& arguments) override
    {
        // True means only that the program was started; it runs on independently and its exit code
        // is not seen.
        return QProcess::startDetached(program, arguments);
    }
    bool openDocument(const QString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    bool openAddress(const QString& url) override
    {
        return QDesktopServices::openUrl(QUrl(url));
    }
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Replacements are not owned: they must outlive their use, and setting null brings the built-in
// object back.
Dialogs* g_dialogs = nullptr;
Shell* g_shell = nullptr;
Clock* g_clock = nullptr;

} // namespace

Dialogs& dialogs()
{
    static MessageDialogs real;
    return g_dialogs ? *g_dialogs : real;
}

Shell& shell()
{
    static DesktopShell real;
    return g_shell ? *g_shell : real;
}

Clock& appClock()
{
    static SystemClock real;
    return g_clock ? *g_clock : real;
}

void setDialogs(Dialogs* d) { g_dialogs = d; }
void setShell(Shell* s) { g_shell = s; }
void setClock(Clock* c) { g_clock = c; }
