// One window, shown; prints "shown" once it has been painted and handed to
// the screen (timed as the client times its login window) and ends. With
// MW_MINIMAL_LABEL set, the window carries one line of Korean text, so the
// yardstick pays for the font set-up that any window with text pays.
#include "app/firstflush.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(505, 278);
    if (qEnvironmentVariableIsSet("MW_MINIMAL_LABEL"))
        (new QLabel(QStringLiteral("아이디/비밀번호 저장"), &window))->move(20, 20);
    afterFirstFlush(&window, [] {
        std::puts("shown");
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    window.show();
    return app.exec();
}
