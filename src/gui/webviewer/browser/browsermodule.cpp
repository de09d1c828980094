// The browser engine, in a module of its own: the engine's libraries are
// large, and loading them only when the viewer first shows a page keeps them
// out of the program's start.
#include <QWebEngineSettings>
#include <QWebEngineView>

extern "C" Q_DECL_EXPORT QWidget* mw_create_browser(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    // The academy's play page starts its recording by itself (autoplay); the
    // engine would otherwise hold any sound back until a click on the page,
    // and the student would face a player standing at 0:00.
    view->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    return view;
}
