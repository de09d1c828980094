#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The program's doors to the person and to the desktop. The program uses the
// real ones (message boxes, the desktop's "open", the system clock); tests put
// in fakes that record what would be shown or opened and answer from a script.

class Dialogs {
public:
    enum class Kind { Notice, Error, Ok, Confirm };

    virtual ~Dialogs() = default;

    // Plain notice: OK button, no icon, the application's title as caption.
    virtual void notice(const QString& text) = 0;
    // Error box: OK button, error icon, caption "Error".
    virtual void error(const QString& text) = 0;
    // Caption "OK", no icon, OK button.
    virtual void okBox(const QString& text) = 0;
    // Yes/No with caption "Erase Question" and the error icon; true for Yes.
    virtual bool confirm(const QString& text) = 0;
    // Yes/No question that erases nothing; true for Yes. Asked as a
    // confirmation unless the dialogs have a box of their own for it.
    virtual bool question(const QString& text) { return confirm(text); }
    // Folder and file choosers; the empty text when cancelled.
    virtual QString chooseFolder(const QString& title) = 0;
    virtual QString chooseFile(const QString& title) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Starts a program (a path, or a name looked up on the PATH) with its arguments.
    virtual bool openProgram(const QString& program, const QStringList& arguments = {}) = 0;
    // Opens a local document with the user's program for it.
    virtual bool openDocument(const QString& path) = 0;
    // Opens a web address in the user's browser.
    virtual bool openAddress(const QString& url) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

// The dialogs in place (the fakes of a test, else the program's own); every
// notice and error box shown through them also goes to the failure log
// (core/faillog.h) with the action under way.
Dialogs& dialogs();
Shell& shell();
Clock& appClock();

// The program's own dialogs (its message boxes, which live with the widgets)
// and the desktop's "open", put in by each program at its start. The caller
// keeps ownership.
void setRealDialogs(Dialogs* d);
void setRealShell(Shell* s);

// Replace a port (tests); nullptr puts the real one back. The caller keeps ownership.
void setDialogs(Dialogs* d);
void setShell(Shell* s);
void setClock(Clock* c);
