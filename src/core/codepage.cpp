#include "core/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace euckr {

static const char* const kCodec = "windows-949";

QByteArray encode(const QString& text)
{
    QStringEncoder encoder(kCodec);
    return encoder.encode(text);
}

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodec);
    return decoder.decode(bytes);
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
    QStringEncoder encoder(kCodec, QStringConverter::Flag::Stateless);
    out = encoder.encode(text);
    if (encoder.hasError() || !isWellFormed(out))
        return false;
    // The round trip catches what the converter drops or substitutes silently.
    QStringDecoder decoder(kCodec, QStringConverter::Flag::Stateless);
    const QString back = decoder.decode(out);
    return !decoder.hasError() && back == text;
}

bool canEncode(const QString& text)
{
    QByteArray bytes;
    return encodeExactly(text, bytes);
}

} // namespace euckr
