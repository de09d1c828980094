#pragma once

#include <QByteArray>
#include <QString>

// Everything the academy's servers store or exchange is Korean text in the
// EUC-KR code page. We use windows-949, its superset: the bytes of every
// KS X 1001 character are the same, and the servers' euckr also keeps the
// extension's syllables (똠 and friends) that plain EUC-KR lacks.
//
// The database layer and the FTP client send only texts that pass
// encodeExactly(): the converter alone is not enough, since it drops a lone
// surrogate without complaint and maps U+0080 and U+F8F7 to the single bytes
// 0x80 and 0xFF, which the code page (and the server's euckr) does not define.
namespace euckr {

QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
// The text's bytes in out, when every character has a code of its own: the
// bytes are well formed in the code page (ASCII, or a lead byte 0x81..0xFE
// with a trail byte 0x41..0x5A, 0x61..0x7A or 0x81..0xFE) and decode to
// exactly the text again. False otherwise (out then undefined).
bool encodeExactly(const QString& text, QByteArray& out);
// The same rule without the bytes.
bool canEncode(const QString& text);

} // namespace euckr

inline QByteArray toEucKr(const QString& text)
{
    return euckr::encode(text);
}
inline QString fromEucKr(const QByteArray& bytes)
{
    return euckr::decode(bytes);
}
