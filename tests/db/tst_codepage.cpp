// The code-page rule shared by the database layer and the FTP client: a text
// goes out only when its bytes are well formed in the code page and decode
// to the same text again.

#include "core/codepage.h"

#include <QtTest>

// Each row of rule_data gives a text, whether it may go out and, if so, its exact bytes; rule runs
// the row through encodeExactly, canEncode and, for an encodable text, decode.
class TstCodePage : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
};

void TstCodePage::rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodable");
    QTest::addColumn<QByteArray>("bytes"); // hex, when encodable

    QTest::newRow("empty") << QString() << true << QByteArray();
    // The length is given because the text holds a NUL, at which a plain conversion would stop: 5
    // characters, 5 bytes.
    QTest::newRow("ASCII with controls and NUL")
        << QString::fromUtf16(u"a\0\t~\x7F", 5) << true << QByteArray("6100097e7f");
    QTest::newRow("Hangul of KS X 1001") << QStringLiteral("숙제") << true << QByteArray("bcf7c1a6");
    // The first byte, 8c, lies below a1, where the KS X 1001 range begins, so this pair exists
    // only in the extension.
    QTest::newRow("extension syllable 똠") << QStringLiteral("똠") << true << QByteArray("8c63");
    QTest::newRow("extension, lowest pair") << QStringLiteral("갂") << true << QByteArray("8141");
    QTest::newRow("Hanja") << QStringLiteral("漢字") << true << QByteArray("f9d3edae");
    QTest::newRow("symbols of KS X 1001") << QStringLiteral("※①") << true << QByteArray("a1d8a8e7");
    // A conversion followed by decoding could give this text back; it is refused because the
    // single byte is not well formed.
    QTest::newRow("U+0080 is the lone byte 0x80") << QStringLiteral("a\u0080b") << false << QByteArray();
    QTest::newRow("U+F8F7 is the lone byte 0xFF") << QStringLiteral("\uF8F7") << false << QByteArray();
    QTest::newRow("U+00FF has no code") << QStringLiteral("\u00FF") << false << QByteArray();
    QTest::newRow("emoji") << QStringLiteral("숙제 😀") << false << QByteArray();
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << false << QByteArray();
    QTest::newRow("lone low surrogate inside")
        << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b") << false << QByteArray();
    QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) << false << QByteArray();
    QTest::newRow("Latin letter outside") << QStringLiteral("é") << false << QByteArray();
}

void TstCodePage::rule()
{
    QFETCH(QString, text);
    QFETCH(bool, encodable);
    QFETCH(QByteArray, bytes);
    QByteArray out;
    QCOMPARE(euckr::encodeExactly(text, out), encodable);
    // Both functions have to give the same verdict on a text, refused ones included.
    QCOMPARE(euckr::canEncode(text), encodable);
    // For a refused text the content of out is left open.
    if (encodable) {
        QCOMPARE(out.toHex(), bytes);
        QCOMPARE(euckr::decode(out), text);
    }
}

QTEST_MAIN(TstCodePage)
#include "tst_codepage.moc"
