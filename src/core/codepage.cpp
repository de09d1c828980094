#include "core/codepage.h"

#include "core/platform/platform.h"

namespace euckr {

QByteArray encode(const QString& text)
{
    return platform::encodeCodePage949(text);
}

QString decode(const QByteArray& bytes)
{
    return platform::decodeCodePage949(bytes);
}

static bool isTrailByte(uchar b)
{
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}

// Single bytes below 0x80, or lead and trail pairs; anything else is a byte
// the code page leaves undefined, which the server would store (or refuse)
// as something other than what the student typed.
static bool isWellFormed(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        if (b < 0x80)
            continue;
        if (b == 0x80 || b == 0xFF || i + 1 >= bytes.size() || !isTrailByte(uchar(bytes.at(i + 1))))
            return false;
        ++i;
    }
    return true;
}

bool encodeExactly(const QString& text, QByteArray& out)
{
    const std::optional<QByteArray> bytes = platform::encodeCodePage949Strictly(text);
    if (!bytes)
        return false;
    out = *bytes;
    if (!isWellFormed(out))
        return false;
    // The round trip catches what the converter drops or substitutes silently.
    const std::optional<QString> back = platform::decodeCodePage949Strictly(out);
    return back && *back == text;
}

bool canEncode(const QString& text)
{
    QByteArray bytes;
    return encodeExactly(text, bytes);
}

} // namespace euckr
