#pragma once

#include <QString>

// Escapes a user text for a quoted SQL literal: trimmed of leading and
// trailing characters up to 32, then every single quote doubled, every
// backslash doubled and NUL written as \0. The result is written for the
// server's default syntax and does not depend on any connection: a session
// that takes backslashes literally (NO_BACKSLASH_ESCAPES) gets the statement's
// literals rewritten for it by DbConnection just before they are sent. The
// quote is doubled rather than backslashed because '' means a quote in both
// modes: a quote in a value never ends its literal, whatever the session's
// mode. Double and back quotes need nothing inside a single-quoted literal
// and stay as they are.
QString addslash(const QString& text);

// The part of a file name after its last "."; a name without "." whole.
QString FileExt(const QString& fileName);
// 15 characters drawn from the attachment alphabet, "." and the extension.
// The generator is seeded with the time in whole seconds at every call.
QString RandFileName(const QString& fileName);
// The decimal digits of text, in order; empty when text is blank.
QString GetNum(const QString& text);
