/*
 * Hands each request to Qt and returns whether the program was started or the address was handed
 * over, without waiting for it to finish.
 */
#include "gui/widgets/desktopshell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

bool DesktopShell::openProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool DesktopShell::openDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopShell::openAddress(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}
