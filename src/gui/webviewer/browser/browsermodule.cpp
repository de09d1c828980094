// The browser engine, in a module of its own: the engine's libraries are
// large, and loading them only when the viewer first shows a page keeps them
// out of the program's start.
#include <QWebEngineView>

extern "C" Q_DECL_EXPORT QWidget* mw_create_browser(QWidget* parent)
{
    return new QWebEngineView(parent);
}
