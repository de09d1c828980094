#include "core/ports.h"

#include "core/faillog.h"

#include <QtGlobal>

namespace {

// Until the program puts in the desktop's "open", nothing is opened and the
// request goes to the log.
class LoggedShell : public Shell {
public:
    bool openProgram(const QString& program, const QStringList& arguments) override
    {
        qWarning("not started (no shell): %s %s", qUtf8Printable(program), qUtf8Printable(arguments.join(u' ')));
        return false;
    }
    bool openDocument(const QString& path) override
    {
        qWarning("not opened (no shell): %s", qUtf8Printable(path));
        return false;
    }
    bool openAddress(const QString& url) override
    {
        qWarning("not opened (no shell): %s", qUtf8Printable(url));
        return false;
    }
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Until the program puts in its message boxes, what would be shown goes to
// the log and every question is answered "no": the core never shows a
// window of its own.
class LoggedDialogs : public Dialogs {
public:
    void notice(const QString& text) override { qWarning("notice: %s", qUtf8Printable(text)); }
    void error(const QString& text) override { qWarning("error: %s", qUtf8Printable(text)); }
    void okBox(const QString& text) override { qWarning("OK: %s", qUtf8Printable(text)); }
    bool confirm(const QString& text) override
    {
        qWarning("question (answered no): %s", qUtf8Printable(text));
        return false;
    }
    QString chooseFolder(const QString&) override { return QString(); }
    QString chooseFile(const QString&) override { return QString(); }
};

Dialogs* g_realDialogs = nullptr;
Dialogs* g_dialogs = nullptr;

Dialogs& chosenDialogs()
{
    static LoggedDialogs logged;
    if (g_dialogs)
        return *g_dialogs;
    return g_realDialogs ? *g_realDialogs : logged;
}

// Every error box and notice the person is shown also goes to the failure
// log, with the action under way; then to the dialogs in place.
class RecordedDialogs : public Dialogs {
public:
    void notice(const QString& text) override
    {
        faillog::record(QString(), text, faillog::Source::Shown);
        chosenDialogs().notice(text);
    }
    void error(const QString& text) override
    {
        faillog::record(QString(), text, faillog::Source::Shown);
        chosenDialogs().error(text);
    }
    void okBox(const QString& text) override { chosenDialogs().okBox(text); }
    bool confirm(const QString& text) override { return chosenDialogs().confirm(text); }
    bool question(const QString& text) override { return chosenDialogs().question(text); }
    QString chooseFolder(const QString& title) override { return chosenDialogs().chooseFolder(title); }
    QString chooseFile(const QString& title) override { return chosenDialogs().chooseFile(title); }
};
Shell* g_realShell = nullptr;
Shell* g_shell = nullptr;
Clock* g_clock = nullptr;

} // namespace

Dialogs& dialogs()
{
    static RecordedDialogs recorded;
    return recorded;
}

Shell& shell()
{
    static LoggedShell logged;
    if (g_shell)
        return *g_shell;
    return g_realShell ? *g_realShell : logged;
}

Clock& appClock()
{
    static SystemClock real;
    return g_clock ? *g_clock : real;
}

void setRealDialogs(Dialogs* d)
{
    g_realDialogs = d;
}
void setRealShell(Shell* s)
{
    g_realShell = s;
}
void setDialogs(Dialogs* d)
{
    g_dialogs = d;
}
void setShell(Shell* s)
{
    g_shell = s;
}
void setClock(Clock* c)
{
    g_clock = c;
}
