#include "gui/webviewer/browsersetup.h"

#include "core/platform/platform.h"

#include <QtGlobal>

namespace webviewer {

void prepareBeforeApplication()
{
    // The OpenGL context the browser shares with the windows is made by the
    // browser module when it is loaded (browser/browsermodule.cpp), not here:
    // asked for before the application exists, Qt would make it at every start.
    if (platform::isRoot() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace webviewer
