#pragma once

#include <QByteArray>
#include <QString>

// Everything the academy's servers store or exchange is Korean text in the
// EUC-KR code page. We use windows-949, its superset: the bytes of every
// KS X 1001 character are the same, and the servers' euckr also keeps the
// extension's syllables (똠 and friends) that plain EUC-KR lacks.
namespace euckr {

QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
// True when every character of text has a code in the code page.
bool canEncode(const QString& text);

} // namespace euckr

inline QByteArray toEucKr(const QString& text) { return euckr::encode(text); }
inline QString fromEucKr(const QByteArray& bytes) { return euckr::decode(bytes); }
