// A copy of the main program as far as the single-instance rule goes: it runs
// the main window's rule under its own executable name and says what came of
// it on standard output, one line each, in UTF-8:
//   uid N                  the user it runs as
//   message KIND TEXT      every message the rule showed (KIND: the Dialogs kind as a number)
//   refused | running
// A copy that runs holds its claim until its standard input closes.

#include "fakes.h"

#include "app/mainwindow.h"
#include "core/logincontext.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

static void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FakeDialogs dialogs;
    MainWindow form1;
    loginContext().exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    say(QStringLiteral("uid %1").arg(getuid()));
    form1.quitIfAlreadyRunning();
    for (const FakeDialogs::Shown& shown : dialogs.messages)
        say(QStringLiteral("message %1 %2").arg(int(shown.kind)).arg(shown.text));
    if (form1.quitRequested()) {
        say(QStringLiteral("refused"));
        return 0;
    }
    say(QStringLiteral("running"));
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
