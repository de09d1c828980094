// The browser engine, in a module of its own: the engine's libraries are
// large, and loading them only when the viewer first shows a page keeps them
// out of the program's start.
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWebEngineSettings>
#include <QWebEngineView>

// Qt Gui's own setter of the context that all others share, the one it calls
// at start under Qt::AA_ShareOpenGLContexts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The engine draws through an OpenGL context shared with the windows. Asked
// for before the application is made, Qt would make that context at every
// start: with a real display that loads the graphics driver, some 70 ms and
// 60 MB, for a viewer that most starts never open. So it is made here, once,
// before the first browser, as Qt would have made it.
void ensureSharedContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

} // namespace

extern "C" Q_DECL_EXPORT QWidget* mw_create_browser(QWidget* parent)
{
    ensureSharedContext();
    auto* view = new QWebEngineView(parent);
    // The academy's play page starts its recording by itself (autoplay); the
    // engine would otherwise hold any sound back until a click on the page,
    // and the student would face a player standing at 0:00.
    view->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    return view;
}
