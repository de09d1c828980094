// Levels of recorded audio: the peak of 16-bit samples however the data is
// cut into packets, the windows the meter reports, the decibel scale, and
// the peak of a file read back at saving.
#include "core/recording/audiolevel.h"
#include "wavefile.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray samples(const QList<int>& values)
{
    QByteArray b(values.size() * 2, '\0');
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian(qint16(values[i]), b.data() + 2 * i);
    return b;
}

} // namespace

class TestAudioLevel : public QObject {
    Q_OBJECT

private slots:
    void peakOverPackets_data();
    void peakOverPackets();
    void windows();
    void decibels();
    void filePeak_data();
    void filePeak();
};

void TestAudioLevel::peakOverPackets_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("cut"); // bytes of the first packet
    QTest::addColumn<int>("peak");
    QTest::newRow("silence") << QList<int>{0, 0, 0, 0} << 4 << 0;
    QTest::newRow("negative full scale") << QList<int>{5, -32768, 7, 1} << 4 << 32768;
    QTest::newRow("positive") << QList<int>{100, -20, 32767, 3} << 2 << 32767;
    // A sample cut in two between packets is read whole.
    QTest::newRow("cut inside a sample") << QList<int>{1, -300, 2, 0} << 3 << 300;
    QTest::newRow("cut after the high byte") << QList<int>{1, 2, 0x1234, 4} << 5 << 0x1234;
}

void TestAudioLevel::peakOverPackets()
{
    QFETCH(QList<int>, values);
    QFETCH(int, cut);
    QFETCH(int, peak);
    const QByteArray data = samples(values);
    PeakMeter meter(1000);
    meter.add(data.constData(), cut);
    meter.add(data.constData() + cut, data.size() - cut);
    QCOMPARE(meter.overallPeak(), peak);
    QCOMPARE(audiolevel::peakOf(data.constData(), data.size()), peak);
}

void TestAudioLevel::windows()
{
    // Windows of 8 bytes (4 samples); packets of 6 bytes.
    PeakMeter meter(8);
    const QByteArray data = samples({10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    QList<int> reported;
    for (int at = 0; at < data.size(); at += 6) {
        if (meter.add(data.constData() + at, 6))
            reported << meter.windowPeak();
    }
    // A window ends with the packet that completes it and takes all of that
    // packet: after the 2nd, 3rd, 4th and 6th packet.
    QCOMPARE(reported, (QList<int>{60, 0, 0, 0}));
    QCOMPARE(meter.overallPeak(), 60);
    meter.reset();
    QCOMPARE(meter.overallPeak(), 0);
    QVERIFY(!meter.add(data.constData(), 6));
}

void TestAudioLevel::decibels()
{
    QCOMPARE(audiolevel::decibels(0), audiolevel::MinDecibels);
    QCOMPARE(audiolevel::decibels(1), audiolevel::MinDecibels); // -90 dBFS
    QCOMPARE(audiolevel::decibels(32768), 0.0);
    QVERIFY(qAbs(audiolevel::decibels(16384) + 6.02) < 0.01);
    QVERIFY(qAbs(audiolevel::decibels(audiolevel::SilentBelow) + 50.0) < 0.05);
    QVERIFY(audiolevel::isSilent(0));
    QVERIFY(audiolevel::isSilent(audiolevel::SilentBelow - 1));
    QVERIFY(!audiolevel::isSilent(audiolevel::SilentBelow));
    QVERIFY(!audiolevel::isSilent(-1)); // unreadable: not known to be silent
}

void TestAudioLevel::filePeak_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("peak");
    // The header's bytes are no audio, however loud they would read.
    const QByteArray loudHeader(44, char(0x7f));
    const QByteArray quiet = samples(QList<int>(200'000, 0)) + samples({-90, 60});
    QTest::newRow("silence after a header") << loudHeader + quiet << 90;
    QTest::newRow("a late sound") << loudHeader + quiet + samples({12000}) << 12000;
    QTest::newRow("header only") << loudHeader << 0;
    QTest::newRow("shorter than a header") << QByteArray(10, 'x') << 0;
}

void TestAudioLevel::filePeak()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, peak);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.wav"));
    QVERIFY(writeAll(path, bytes));
    QCOMPARE(audiolevel::filePeak(path), peak);
    QCOMPARE(audiolevel::filePeak(dir.filePath(QStringLiteral("missing.wav"))), -1);
}

QTEST_GUILESS_MAIN(TestAudioLevel)
#include "tst_audiolevel.moc"
