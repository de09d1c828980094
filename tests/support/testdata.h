#pragma once

// Small makers of test data shared by the test areas.

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace testdata {

// File content that shows a transfer that is not binary-safe: line ends,
// NULs and high bytes first, then pseudo-random bytes (the same for a seed).
inline QByteArray sampleBytes(int size, quint32 seed = 7)
{
    QByteArray bytes("\r\n\0\n\r\x1a\xff\xfe", 8);
    QRandomGenerator random(seed);
    while (bytes.size() < size)
        bytes.append(char(random.bounded(256)));
    bytes.truncate(size);
    return bytes;
}

// text as a quoted SQL literal for the seeding statements (UTF-8 connection).
inline QByteArray sqlQuoted(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + out + '\'';
}

} // namespace testdata
