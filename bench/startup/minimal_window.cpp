// One window, shown; prints "shown" once it is on screen and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(505, 278);
    window.show();
    QTimer::singleShot(0, &app, [&] {
        std::puts("shown");
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
