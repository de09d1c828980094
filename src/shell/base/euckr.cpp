/*
 * Converts between QString and windows-949 bytes with a new converter per call.
 */
#include "euckr.h"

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

bool canEncode(const QString& text)
{
    QStringEncoder encoder(kCodec);
    // encode() returns a lazy result; storing it as a QByteArray runs the conversion, without
    // which hasError() would stay false.
    QByteArray bytes = encoder.encode(text);
    Q_UNUSED(bytes);
    return !encoder.hasError();
}

} // namespace euckr
