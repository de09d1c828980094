#include "recording/recordingrepair.h"
#include "recording/wavewriter.h"
#include "wavefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(WaveRepairResult)

namespace {

// A header as a dying recorder leaves it: sizes from the last refresh.
QByteArray staleHeader(quint32 riffSize, quint32 dataSize)
{
    QByteArray h = WaveWriter::header(0);
    qToLittleEndian(riffSize, h.data() + 4);
    qToLittleEndian(dataSize, h.data() + 40);
    return h;
}

} // namespace

class TestRecordingRepair : public QObject
{
    Q_OBJECT

private slots:
    void repairsFile_data();
    void repairsFile();
    void leavesFileAlone_data();
    void leavesFileAlone();
    void repairsFolder();

private:
    QTemporaryDir m_dir;
};

void TestRecordingRepair::repairsFile_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("audioBytes");
    QTest::addColumn<int>("repairedData");

    QTest::newRow("killed before the first refresh, partial frame")
        << WaveWriter::header(0) << 10003 << 10000;
    QTest::newRow("never filled in at all") << staleHeader(0, 0) << 10002 << 10000;
    QTest::newRow("sizes of an earlier refresh") << WaveWriter::header(8000) << 10001 << 10000;
    QTest::newRow("killed between the two size fields")
        << staleHeader(8036, 10000) << 10000 << 10000;
    QTest::newRow("sizes past the end") << WaveWriter::header(20000) << 10000 << 10000;
    QTest::newRow("less than a frame of audio") << WaveWriter::header(0) << 3 << 0;
}

void TestRecordingRepair::repairsFile()
{
    QFETCH(QByteArray, header);
    QFETCH(int, audioBytes);
    QFETCH(int, repairedData);

    const QString file = m_dir.filePath(QStringLiteral("killed.wav"));
    QVERIFY(writeAll(file, header + pattern(audioBytes)));
    QCOMPARE(repairWaveFile(file), WaveRepairResult::Repaired);

    const QByteArray bytes = readAll(file);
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
    QTest::addColumn<WaveRepairResult>("result");

    QTest::newRow("complete recording")
        << WaveWriter::header(10000) + pattern(10000) << WaveRepairResult::Intact;
    QTest::newRow("empty recording") << WaveWriter::header(0) << WaveRepairResult::Intact;

    // Another program's file: a LIST chunk behind the data, RIFF size covering it.
    QByteArray listed = WaveWriter::header(400) + pattern(400) + "LIST" + QByteArray::fromHex("04000000")
                        + "INFO";
    qToLittleEndian(quint32(listed.size() - 8), listed.data() + 4);
    QTest::newRow("complete file with a trailing chunk") << listed << WaveRepairResult::Intact;

    QByteArray floatFormat = WaveWriter::header(0) + pattern(1002);
    qToLittleEndian(quint16(3), floatFormat.data() + 20);
    QTest::newRow("not PCM") << floatFormat << WaveRepairResult::NotWave;

    QByteArray extensible = WaveWriter::header(0) + pattern(1002);
    qToLittleEndian(quint32(18), extensible.data() + 16);
    QTest::newRow("longer format chunk") << extensible << WaveRepairResult::NotWave;

    QTest::newRow("garbage") << pattern(5003) << WaveRepairResult::NotWave;
    QTest::newRow("truncated header") << WaveWriter::header(0).left(30) << WaveRepairResult::NotWave;
    QTest::newRow("empty file") << QByteArray() << WaveRepairResult::NotWave;
}

void TestRecordingRepair::leavesFileAlone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(WaveRepairResult, result);

    const QString file = m_dir.filePath(QStringLiteral("other.wav"));
    QVERIFY(writeAll(file, bytes));
    QCOMPARE(repairWaveFile(file), result);
    QCOMPARE(readAll(file), bytes);
}

void TestRecordingRepair::repairsFolder()
{
    QTemporaryDir outside;
    QDir folder(m_dir.filePath(QStringLiteral("drelfile")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QByteArray killed = WaveWriter::header(0) + pattern(4001);
    const QByteArray good = WaveWriter::header(4000) + pattern(4000);

    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161004153012.wav")), killed));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161005080000.WAV")), killed));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("1234_20161006080000.wav")), good));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("noise.wav")), pattern(3000)));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("killed.txt")), killed));
    QVERIFY(folder.mkdir(QStringLiteral("sub.wav")));
    // A link in the folder is not followed: its target lies elsewhere.
    const QString target = outside.filePath(QStringLiteral("target.wav"));
    QVERIFY(writeAll(target, killed));
    QVERIFY(QFile::link(target, folder.filePath(QStringLiteral("link.wav"))));

    QStringList repaired = repairRecordings(folder.path());
    repaired.sort();
    QCOMPARE(repaired, (QStringList{QStringLiteral("1234_20161004153012.wav"),
                                    QStringLiteral("1234_20161005080000.WAV")}));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161004153012.wav"))),
             WaveWriter::header(4000) + pattern(4000));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("1234_20161006080000.wav"))), good);
    QCOMPARE(readAll(folder.filePath(QStringLiteral("noise.wav"))), pattern(3000));
    QCOMPARE(readAll(folder.filePath(QStringLiteral("killed.txt"))), killed);
    QCOMPARE(readAll(target), killed);

    QVERIFY(repairRecordings(folder.path()).isEmpty());
    QVERIFY(repairRecordings(m_dir.filePath(QStringLiteral("missing"))).isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordingRepair)
#include "tst_recordingrepair.moc"
