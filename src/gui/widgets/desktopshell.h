#pragma once

#include "core/ports.h"

// The real shell: programs started detached, documents and addresses opened
// with the desktop's program for them.
class DesktopShell : public Shell {
public:
    bool openProgram(const QString& program, const QStringList& arguments) override;
    bool openDocument(const QString& path) override;
    bool openAddress(const QString& url) override;
};
