#include "login/tform2.h"
#include "tform1.h"

#include "shell/base/ports.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// An exception that no handler caught is shown, and the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            dialogs().error(QString::fromUtf8(e.what()));
        } catch (...) {
            dialogs().error(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("숙제프로그램1.0"));

    // The windows, in their order; the login window is on screen at once.
    TForm1 form1;
    TForm2 form2;
    form1.Form2 = &form2;
    form2.show();

    form1.show();

    // MW_SCREENSHOT_DIR=<folder>: pictures of the login and the main window,
    // then the program ends (the set-up's run command uses it without a display).
    const QString shots = qEnvironmentVariable("MW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QTimer::singleShot(1500, &app, [&] {
            QDir().mkpath(shots);
            form1.grab().save(QDir(shots).filePath("main.png"));
            form2.grab().save(QDir(shots).filePath("login.png"));
            app.quit();
        });
    }
    // MW_EXIT_WHEN_SHOWN=1: say "shown" once the login window is on screen and end
    // (the start-up benchmark measures up to there).
    if (qEnvironmentVariableIsSet("MW_EXIT_WHEN_SHOWN")) {
        QTimer::singleShot(0, &app, [&] {
            std::puts("shown");
            std::fflush(stdout);
            app.quit();
        });
    }
    return app.exec();
}
