/*
 * Checks the repair of recordings whose header sizes no longer match the audio behind them, and
 * that any other file comes through byte for byte. Small helpers assemble WAVE headers, chunks and
 * tags in memory. The data functions combine them into rows, and the matching test writes each row
 * to a temporary folder, runs the repair and compares both its result and the whole file. Rows
 * come in near pairs, one just inside what the recorder can leave and one just outside, so a
 * looser or stricter rule in the repair shows up as a failing row. The last test runs the repair
 * over a folder of mixed entries.
 */
#include "core/recording/recordingrepair.h"
#include "core/recording/wavewriter.h"
#include "wavefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A name the repair accepts. Rows about content use it, so that a refusal there can only come from
// the bytes.
const QString kRecording = QStringLiteral("1234_20161004153012.wav");

// A header as a dying recorder leaves it: sizes from the last refresh.
QByteArray staleHeader(quint32 riffSize, quint32 dataSize)
{
    // Only the two size fields are replaced: the RIFF size at offset 4 and the data size at offset
    // 40. In a consistent header the first is the second plus 36, so 8000 bytes of audio give 8036
    // and 8000.
    QByteArray h = WaveWriter::header(0);
    qToLittleEndian(riffSize, h.data() + 4);
    qToLittleEndian(dataSize, h.data() + 40);
    return h;
}

QByteArray le16(quint16 v)
{
    // The parameter's type decides how many bytes qToLittleEndian writes, so it must match the
    // buffer's length: two here, four in le32.
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    // The size field counts the body without its pad byte. A body of "abc" gives size 3 but takes
    // 12 bytes in all: 8 of chunk header, 3 of body and 1 of padding.
    return id + le32(quint32(body.size())) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// Another program's WAVE file: RIFF, a format chunk of the given format
// (with extra bytes for an extended one), the chunks in between, and a data
// chunk whose size field says dataField while audio bytes follow it.
QByteArray foreignWave(quint16 format, quint16 channels, quint32 rate, quint16 bits, quint32 dataField,
                       const QByteArray& audio, const QByteArray& fmtExtra = {}, const QByteArray& between = {})
{
    // Bytes per frame: 2 channels of 16 bits give 4, and at 11025 Hz that makes 44100 bytes per
    // second.
    const quint16 blockAlign = quint16(channels * bits / 8);
    const QByteArray fmt = le16(format) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign)
        + le16(bits) + fmtExtra;
    const QByteArray body = "WAVE" + chunk("fmt ", fmt) + between + "data" + le32(dataField);
    // The RIFF size follows dataField and not the audio really appended, so a dataField of 0 gives
    // sizes that agree with each other but are stale. With a plain 16-byte format chunk the body
    // is 36 bytes and the RIFF size 36.
    return "RIFF" + le32(quint32(body.size()) + dataField) + body + audio;
}

// Our complete header and audio, then a tag that another program put behind
// the audio without counting it in the RIFF size.
QByteArray withTrailer(const QByteArray& trailer)
{
    // The header already fits its audio exactly, so the trailer is the only thing that sets the
    // file apart from an intact recording.
    return WaveWriter::header(1000) + pattern(1000) + trailer;
}

// An APE tag (version 2000, or 1000 without its header) holding one item,
// as a tagger puts it behind the audio.
QByteArray apeTag(quint32 version, const QByteArray& value)
{
    // One item: value length, flags, a key ended by a zero byte, then the value. That is 14 bytes
    // plus the value.
    const QByteArray items = le32(quint32(value.size())) + le32(0) + "Title" + QByteArray(1, '\0') + value;
    // Header and footer share this 32-byte layout. The size field covers the items and the footer
    // but not the header, hence the 32 added for either version.
    auto frame = [&](quint32 flags) {
        return "APETAGEX" + le32(version) + le32(quint32(items.size() + 32)) + le32(1) + le32(flags)
            + QByteArray(8, '\0');
    };
    // Bit 31 says that the tag has a header; bit 29, added in the frame put in front, marks that
    // frame as the header and not the footer.
    const QByteArray footer = frame(version == 2000 ? 0x80000000u : 0);
    return (version == 2000 ? frame(0xA0000000u) : QByteArray()) + items + footer;
}

} // namespace

class TestRecordingRepair : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a _data slot first and then runs the slot of the same name once for each row.
    void repairsFile_data();
    void repairsFile();
    void leavesFileAlone_data();
    void leavesFileAlone();
    void leavesForeignFileAlone_data();
    void leavesForeignFileAlone();
    void repairsFolder();

private:
    // Shared by the tests of this class. The single-file tests write the same path for each row,
    // and repairsFolder works in a subfolder so that their leftovers do not reach it.
    QTemporaryDir m_dir;
};

// In every row repairedData equals audioBytes: the repair must keep all the audio found in the
// file, whatever the header claimed.
void TestRecordingRepair::repairsFile_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("audioBytes");
    QTest::addColumn<int>("repairedData");

    QTest::newRow("killed before the first refresh") << WaveWriter::header(0) << 10000 << 10000;
    QTest::newRow("never filled in at all") << staleHeader(0, 0) << 10000 << 10000;
    QTest::newRow("sizes of an earlier refresh") << WaveWriter::header(8000) << 10000 << 10000;
    // The data size is already new while the RIFF size still belongs to 8000 bytes. The opposite
    // order, a RIFF size ahead of the data size, is refused in leavesForeignFileAlone.
    QTest::newRow("killed between the two size fields") << staleHeader(8036, 10000) << 10000 << 10000;
    // Here the sizes must shrink: the header promises 20000 bytes, but only 10000 are there.
    QTest::newRow("sizes past the end") << WaveWriter::header(20000) << 10000 << 10000;
    // One refresh's worth past the sizes is the most a killed recorder leaves.
    QTest::newRow("a whole refresh past the sizes")
        << WaveWriter::header(88200) << int(88200 + WaveWriter::RefreshBytes) << int(88200 + WaveWriter::RefreshBytes);
    QTest::newRow("a whole refresh and nothing refreshed")
        << WaveWriter::header(0) << int(WaveWriter::RefreshBytes) << int(WaveWriter::RefreshBytes);
}

void TestRecordingRepair::repairsFile()
{
    QFETCH(QByteArray, header);
    QFETCH(int, audioBytes);
    QFETCH(int, repairedData);

    const QString file = m_dir.filePath(kRecording);
    QVERIFY(writeAll(file, header + pattern(audioBytes)));
    QCOMPARE(repairWaveFile(file), WaveRepairResult::Repaired);

    const QByteArray bytes = readAll(file);
    // The length must not change, since the repair may only rewrite the sizes inside the 44-byte
    // header.
    QCOMPARE(bytes.size(), 44 + repairedData);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(h.dataSize, quint32(repairedData));
    QCOMPARE(h.riffSize, quint32(repairedData + 36));
    QCOMPARE(bytes.mid(44), pattern(repairedData));

    // A second start finds nothing to do.
    QCOMPARE(repairWaveFile(file), WaveRepairResult::Intact);
}

void TestRecordingRepair::leavesFileAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("complete recording") << WaveWriter::header(10000) + pattern(10000);
    // No audio and a data size of 0 agree, so this counts as intact and not as a recording never
    // filled in.
    QTest::newRow("empty recording") << WaveWriter::header(0);
}

void TestRecordingRepair::leavesFileAlone()
{
    QFETCH(QByteArray, bytes);

    const QString file = m_dir.filePath(kRecording);
    QVERIFY(writeAll(file, bytes));
    QCOMPARE(repairWaveFile(file), WaveRepairResult::Intact);
    QCOMPARE(readAll(file), bytes);
}

void TestRecordingRepair::leavesForeignFileAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    // Other formats, each with stale sizes, as an interrupted recording of
    // theirs would be.
    const QByteArray odd = pattern(1000);
    // The 1000 bytes of audio are whole frames in this and the next formats, so the format has to
    // be the reason for refusal and not a cut frame.
    QTest::newRow("mono") << kRecording << foreignWave(1, 1, 11025, 16, 0, odd);
    QTest::newRow("8 bit") << kRecording << foreignWave(1, 2, 11025, 8, 0, odd);
    QTest::newRow("44.1 kHz") << kRecording << foreignWave(1, 2, 44100, 16, 0, odd);
    QTest::newRow("float") << kRecording << foreignWave(3, 2, 11025, 32, 0, odd);
    // Extensible: our format, 16-bit PCM sub-format, in a 40-byte chunk.
    const QByteArray extension = le16(22) + le16(16) + le32(3)
        + QByteArray::fromHex("0100000000001000800000aa00389b71");
    QTest::newRow("extensible") << kRecording << foreignWave(0xFFFE, 2, 11025, 16, 0, odd, extension);
    // The extra chunk takes 12 bytes and moves the data chunk from offset 36 to 48, so writing a
    // size at offset 40 would damage the fact chunk. Its 250 is the number of frames, 1000 / 4.
    QTest::newRow("fact chunk before the data")
        << kRecording << foreignWave(1, 2, 11025, 16, 0, odd, {}, chunk("fact", le32(250)));
    QTest::newRow("format chunk of 18 bytes") << kRecording << foreignWave(1, 2, 11025, 16, 0, odd, le16(0));

    // Our format, but a chunk or tag behind the audio.
    QByteArray listed = WaveWriter::header(1000) + pattern(1000) + chunk("LIST", "INFOISFT" + le32(4) + "tool");
    // Counts the 24-byte LIST chunk in the RIFF size, 1068 - 8 = 1060, which makes this a
    // well-formed file and not a damaged one.
    qToLittleEndian(quint32(listed.size() - 8), listed.data() + 4);
    QTest::newRow("LIST chunk after the data") << kRecording << listed;
    QTest::newRow("LIST chunk not in the RIFF size")
        << kRecording << withTrailer(chunk("LIST", "INFOICMT" + le32(7) + "comment"));
    // Both chunks have odd bodies and need a pad byte: 32 + 12 = 44 bytes, which is 11 whole
    // frames, so the length alone does not tell them from audio.
    QTest::newRow("id3 chunk and odd pad")
        << kRecording << withTrailer(chunk("id3 ", "ID3" + QByteArray(20, '\x01')) + chunk("JUNK", "abc"));
    QTest::newRow("last chunk without its pad byte") << kRecording << withTrailer("JUNK" + le32(3) + "abc");
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    QTest::newRow("ID3v2 tag") << kRecording << withTrailer(QByteArray("ID3\x03\x00\x00", 6) + QByteArray(300, '\x02'));
    // 128 bytes, or 32 whole frames: only the content tells this tag from audio.
    QTest::newRow("ID3v1 tag") << kRecording << withTrailer("TAG" + QByteArray(125, 'x'));
    // The tag can be recognised only from its last 10 bytes, whose size field 0x28 gives the 40
    // bytes before them.
    QTest::newRow("ID3v2.4 tag with its footer at the end")
        << kRecording << withTrailer(QByteArray(40, '\x05') + QByteArray("3DI\x04\x00\x10\x00\x00\x00\x28", 10));
    // APE tags: their items have any length, often whole frames' worth.
    QTest::newRow("APEv2 tag") << kRecording << withTrailer(apeTag(2000, "lesson"));
    QTest::newRow("APEv2 tag of whole frames") << kRecording << withTrailer(apeTag(2000, "lesson 1"));
    QTest::newRow("APEv1 tag") << kRecording << withTrailer(apeTag(1000, "lesson 12"));
    QTest::newRow("APEv2 and ID3v1 tags")
        << kRecording << withTrailer(apeTag(2000, "lesson 1") + "TAG" + QByteArray(125, 'y'));
    // Real unsaved audio with a tag behind it. Growing the data size to the end of the file would
    // turn the tag into sound, so the file is left as it is.
    QTest::newRow("APEv2 tag behind a killed recording")
        << kRecording << WaveWriter::header(0) + pattern(8000) + apeTag(2000, "lesson 1");
    QTest::newRow("APEv2 tag behind an earlier refresh")
        << kRecording << WaveWriter::header(4000) + pattern(8000) + apeTag(2000, "lesson 1");
    // The six digits count everything before them: 11 bytes of "LYRICSBEGIN" and 17 of text make
    // 28.
    QTest::newRow("Lyrics3 tag") << kRecording << withTrailer("LYRICSBEGIN" + QByteArray(17, 'l') + "000028LYRICS200");
    // Bytes the recorder cannot have written: part of a frame, or more than
    // it writes between two refreshes.
    QTest::newRow("one stray byte") << kRecording << withTrailer("x");
    // 10003 bytes are 2500 frames and 3 bytes over.
    QTest::newRow("three stray bytes behind a killed recording")
        << kRecording << WaveWriter::header(0) + pattern(10003);
    QTest::newRow("less than a frame of audio") << kRecording << WaveWriter::header(0) + pattern(3);
    // Differs from the repaired row "sizes past the end" by a single byte of audio.
    QTest::newRow("sizes past an end of part of a frame") << kRecording << WaveWriter::header(20000) + pattern(10001);
    // One frame more than the largest tail that repairsFile expects to be repaired.
    QTest::newRow("more than a refresh past the sizes")
        << kRecording << WaveWriter::header(88200) + pattern(int(88200 + WaveWriter::RefreshBytes + 4));
    QTest::newRow("large tail behind a complete recording")
        << kRecording << withTrailer(pattern(int(WaveWriter::RefreshBytes) * 3));

    // Our format, sizes the recorder never leaves.
    QTest::newRow("data size not whole frames") << kRecording << staleHeader(1037, 1001) + pattern(1004);
    // The RIFF size stands for 9000 bytes of audio while the data size says 1000.
    QTest::newRow("RIFF size ahead of the data") << kRecording << staleHeader(9036, 1000) + pattern(5000);
    // 1038 - 36 leaves 1002 bytes, which is not a multiple of 4.
    QTest::newRow("RIFF size not whole frames") << kRecording << staleHeader(1038, 2000) + pattern(3000);
    QTest::newRow("RIFF size below the header") << kRecording << staleHeader(20, 0) + pattern(3000);
    // Both sizes at zero are accepted as never filled in; a zero in the RIFF size alone is not.
    QTest::newRow("RIFF size zero, data size not") << kRecording << staleHeader(0, 400) + pattern(3000);
    QTest::newRow("RIFX") << kRecording << "RIFX" + WaveWriter::header(0).mid(4) + pattern(1000);

    QTest::newRow("garbage") << kRecording << pattern(5003);
    QTest::newRow("truncated header") << kRecording << WaveWriter::header(0).left(30);
    QTest::newRow("empty file") << kRecording << QByteArray();

    // Our interrupted file, but under a name the recorder never gives.
    const QByteArray killed = WaveWriter::header(0) + pattern(4000);
    // The names break one rule each: extension in lower case, exactly 14 digits in the time stamp,
    // a real date and time (month 13, day 32, hour 24 and minute 60 fail), and a prefix of digits
    // joined by one underscore.
    for (const char* name :
         {"killed.wav", "1234_20161004153012.WAV", "1234_2016100415301.wav", "1234_201610041530123.wav",
          "1234_20161304153012.wav", "1234_20161032153012.wav", "1234_20161004243012.wav", "1234_20161004156012.wav",
          "kim_20161004153012.wav", "_20161004153012.wav", "1234-20161004153012.wav", "1234_20161004153012.wav.wav",
          "1234_5_20161004153012.wav"})
        QTest::newRow(name) << QString::fromLatin1(name) << killed;
}

void TestRecordingRepair::leavesForeignFileAlone()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    // Beside an interrupted recording of ours, which is still repaired.
    QTemporaryDir dir;
    // A folder of its own for each row, so that the list returned for the folder can name only the
    // recording beside it.
    const QString file = dir.filePath(name);
    const QString ours = dir.filePath(QStringLiteral("1234_20161004080000.wav"));
    QVERIFY(writeAll(file, bytes));
    QVERIFY(writeAll(ours, WaveWriter::header(8000) + pattern(10000)));

    QCOMPARE(repairWaveFile(file), WaveRepairResult::NotRecording);
    QCOMPARE(readAll(file), bytes);
    QCOMPARE(repairRecordings(dir.path()), QStringList{QStringLiteral("1234_20161004080000.wav")});
    // Read again because the folder run is a second way to reach the file, apart from the direct
    // call above.
    QCOMPARE(readAll(file), bytes);
    QCOMPARE(readAll(ours), WaveWriter::header(10000) + pattern(10000));
}

void TestRecordingRepair::repairsFolder()
{
    // Holds the link's target outside the folder being repaired.
    QTemporaryDir outside;
    QDir folder(m_dir.filePath(QStringLiteral("drelfile")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QByteArray killed = WaveWriter::header(0) + pattern(4000);
    const QByteArray good = WaveWriter::header(4000) + pattern(4000);

    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161004153012.wav")), killed));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161005080000.wav")), killed));
    // Upper case: a name the recorder never gives.
    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161005090000.WAV")), killed));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161006080000.wav")), good));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("noise.wav")), pattern(3000)));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("killed.txt")), killed));
    // A folder whose name ends like a recording's must not be taken for a file.
    QVERIFY(folder.mkdir(QStringLiteral("sub.wav")));
    // A link in the folder is not followed: its target lies elsewhere.
    const QString target = outside.filePath(QStringLiteral("1234_20161007080000.wav"));
    QVERIFY(writeAll(target, killed));
    // The link's own name is a valid one and its target needs repair, so only its being a link
    // keeps it out.
    QVERIFY(QFile::link(target, folder.filePath(QStringLiteral("1234_20161008080000.wav"))));

    QStringList repaired = repairRecordings(folder.path());
    // Sorted so that the comparison does not depend on the order in which the folder is read.
    repaired.sort();
    QCOMPARE(repaired,
             (QStringList{QStringLiteral("1234_20161004153012.wav"), QStringLiteral("1234_20161005080000.wav")}));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161004153012.wav"))),
             WaveWriter::header(4000) + pattern(4000));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161005080000.wav"))),
             WaveWriter::header(4000) + pattern(4000));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161005090000.WAV"))), killed);
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161006080000.wav"))), good);
    QCOMPARE(readAll(folder.filePath(QStringLiteral("noise.wav"))), pattern(3000));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("killed.txt"))), killed);
    QCOMPARE(readAll(target), killed);

    // The first run left nothing to repair, so a second one reports no names.
    QVERIFY(repairRecordings(folder.path()).isEmpty());
    // A folder that does not exist gives an empty list, the same as one with nothing to repair.
    QVERIFY(repairRecordings(m_dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecordingRepair)
#include "tst_recordingrepair.moc"
