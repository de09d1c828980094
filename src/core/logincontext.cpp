/*
 * Keeps one context, built on the first call; a reset assigns into it, so held references stay
 * valid.
 */
#include "core/logincontext.h"

#include "core/platform/platform.h"

static LoginContext makeFresh()
{
    LoginContext c;
    c.recordingFolder = platform::recordingFolder();
    return c;
}

LoginContext& loginContext()
{
    static LoginContext context = makeFresh();
    return context;
}

void resetLoginContext()
{
    loginContext() = makeFresh();
}
