// Prints where the client's controls lie, for a driver that works the real
// program from outside through the X server (xdotool) and has no
// accessibility tree to ask:
//
//   mw_layout            (QT_QPA_PLATFORM=offscreen is enough)
//
// One line a control, "WINDOW NAME x y w h": WINDOW is the objectName of
// its top-level window (Form1 main window, Form2 login, Form5 message box,
// Form6 deletion dialog), NAME its objectName, the rectangle relative to the
// window's client area. The first data row of every grid comes as
// "WINDOW GRID.r1cC x y w h", one line a column. A line "WINDOW .title TEXT"
// gives the window's caption, by which the driver finds it on screen.
//
// The windows are the program's own, built as the program builds them, and
// every page of every stack is shown once, so that the pages the program
// builds when they are first shown are measured too.

#include "app/mainwindow.h"
#include "gui/homework/homeworklistpage.h"
#include "gui/homework/recordingdeletiondialog.h"
#include "gui/login/loginwindow.h"
#include "gui/materials/materialspage.h"
#include "gui/messages/messageboxwindow.h"
#include "gui/widgets/stringgrid.h"

#include <QApplication>
#include <QMap>
#include <QStackedWidget>
#include <QTextStream>

#include <cstdio>

namespace {

using Places = QMap<QString, QRect>;

// Whether every stack between w and its window shows the page that holds w.
bool onCurrentPages(const QWidget* w)
{
    for (const QWidget* child = w; child && !child->isWindow(); child = child->parentWidget()) {
        const auto* stack = qobject_cast<const QStackedWidget*>(child->parentWidget());
        if (stack && stack->currentWidget() != child)
            return false;
    }
    return true;
}

void measure(QWidget* window, Places& places)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Qt's own inner parts (qt_scrollarea_viewport and the like) are no controls.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->window() != window
            || !onCurrentPages(w))
            continue;
        const QPoint at = w->mapTo(window, QPoint(0, 0));
        places[w->objectName()] = QRect(at, w->size());
        if (auto* grid = qobject_cast<StringGrid*>(w)) {
            if (grid->rowCount() < 1)
                grid->setRowCount(1);
            for (int c = 0; c < grid->columnCount(); ++c) {
                const QRect cell = grid->visualRect(grid->model()->index(0, c));
                places[w->objectName() + QStringLiteral(".r1c%1").arg(c)] = QRect(
                    grid->viewport()->mapTo(window, cell.topLeft()), cell.size());
            }
        }
    }
}

// Shows each page of each stack of the window once and measures what it shows.
void measureAllPages(QWidget* window, Places& places)
{
    window->show();
    QApplication::processEvents();
    measure(window, places);
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
        const int was = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            QApplication::processEvents();
            measure(window, places);
        }
        stack->setCurrentIndex(was);
    }
}

void print(QTextStream& out, QWidget* window, const Places& places)
{
    const QString name = window->objectName();
    out << name << " .title " << window->windowTitle() << '\n';
    out << name << " .window 0 0 " << window->width() << ' ' << window->height() << '\n';
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        out << name << ' ' << it.key() << ' ' << it->x() << ' ' << it->y() << ' ' << it->width() << ' ' << it->height()
            << '\n';
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow form1(nullptr, MainWindow::FirstPage::Now);
    LoginWindow form2;
    form1.loginWindow = &form2;
    // The pages and windows the program builds at their first use.
    form1.homeworkList();
    form1.materialsPage();
    QWidget* const windows[] = {&form1, &form2, form1.messageBox(), form1.deletionDialog()};

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    for (QWidget* window : windows) {
        Places places;
        measureAllPages(window, places);
        print(out, window, places);
        window->hide();
    }
    out.flush();
    return 0;
}
