// One window, shown; prints "shown" once it has been painted and ends. With
// MW_MINIMAL_LABEL set, the window carries one line of Korean text, so the
// yardstick pays for the font set-up that any window with text pays.
#include <QApplication>
#include <QEvent>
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
    struct SayShown : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) {
                std::puts("shown");
                std::fflush(stdout);
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            }
            return QObject::eventFilter(o, e);
        }
    } sayShown;
    window.installEventFilter(&sayShown);
    window.show();
    return app.exec();
}
