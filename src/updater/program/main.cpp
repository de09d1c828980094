#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("업데이트"));
    updater::TForm1 form(QApplication::arguments().mid(1));
    form.show();
    return app.exec();
}
