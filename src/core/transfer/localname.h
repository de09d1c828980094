#pragma once

#include <QString>
#include <QStringList>

// Where a downloaded file goes. The display names come from the academy's
// database, so they are treated as outside input: only the part after the
// last "\" or "/" is used, and a name that could still leave the chosen
// folder, or that the file system would read as something else, is refused.
namespace localname {

// The last part of a display name after its last "\" or "/"; the empty text
// when that part is refused: empty, made only of dots and blanks ("." and
// ".."), holding a control character or one of : * ? " < > | (not allowed in
// Windows file names; ":" would name a drive or a stream there), ending in a
// dot or a blank, or a Windows device name (CON, PRN, AUX, NUL, COM0-COM9,
// LPT0-LPT9, COM and LPT with a superscript 1 to 3, CONIN$, CONOUT$: alone,
// before a dot or before blanks and a dot, in any case). The rule is the
// same on every system, so the names a student gets do not depend on it.
QString fromDisplayName(const QString& displayName);

// folder + "/" + fromDisplayName(displayName), or the empty text when the
// name is refused or the path would not lie directly in folder.
QString pathInFolder(const QString& folder, const QString& displayName);

// A display name as it may be shown in a message: control characters dropped.
QString printable(const QString& displayName);

} // namespace localname
