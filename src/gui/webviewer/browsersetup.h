#pragma once

namespace webviewer {

// Settings the embedded browser reads once, when the application object is
// created; call this before QApplication exists. Chromium cannot start its
// sandbox for the root user and then refuses to run at all, so the sandbox
// is switched off for root, and only for root.
void prepareBeforeApplication();

} // namespace webviewer
