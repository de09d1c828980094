#pragma once

#include <QString>

class QLineEdit;

// Escapes a user text for a quoted SQL literal: trimmed of leading and
// trailing bytes up to 32, then a backslash before every backslash, single
// quote, double quote and back quote (and NUL written as \0). When the server
// takes backslashes literally (NO_BACKSLASH_ESCAPES) a quote is doubled instead
// and everything else stays, the only escaping that holds in that mode.
QString addslash(const QString& text);
// The same for a given server mode.
QString addslash(const QString& text, bool noBackslashEscapes);

// The part of a file name after its last "."; a name without "." whole.
QString FileExt(const QString& fileName);
// 15 characters drawn from the attachment alphabet, "." and the extension.
// The generator is seeded with the time in whole seconds at every call.
QString RandFileName(const QString& fileName);
// The decimal digits of text, in order; empty when text is blank.
QString GetNum(const QString& text);
// False, after showing message as a plain notice, when the field is empty.
bool TextCheck(QLineEdit* edit, const QString& message);
