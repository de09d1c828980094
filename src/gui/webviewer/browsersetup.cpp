#include "gui/webviewer/browsersetup.h"

#include "core/platform/platform.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace webviewer {

void prepareBeforeApplication()
{
    // The browser draws through OpenGL contexts shared with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (platform::isRoot() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace webviewer
