#include "core/platform/platform.h"
#include "core/ports.h"
#include "gui/widgets/desktopshell.h"
#include "gui/widgets/messagedialogs.h"
#include "updater/updaterwindow.h"

#include <QApplication>

// The program; main() ends the process with what it returns.
static int runProgram(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The application title (the caption of plain notices). Not the display name:
    // that one the window system would append to every caption, "Error" included.
    QApplication::setApplicationName(QStringLiteral("업데이트"));
    MessageDialogs messageDialogs;
    setRealDialogs(&messageDialogs);
    DesktopShell desktopShell;
    setRealShell(&desktopShell);
    updater::UpdaterWindow form(QApplication::arguments().mid(1));
    form.show();
    return app.exec();
}

int main(int argc, char* argv[])
{
    return platform::finishProcess(runProgram(argc, argv));
}
