#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The application title (the caption of plain notices). Not the display name:
    // that one the window system would append to every caption, "Error" included.
    QApplication::setApplicationName(QStringLiteral("업데이트"));
    updater::TForm1 form(QApplication::arguments().mid(1));
    form.show();
    return app.exec();
}
