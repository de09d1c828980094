#include "recording/wavewriter.h"
#include "wavefile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

class TestWaveWriter : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void writesWholeFrames_data();
    void writesWholeFrames();
    void sizesRefreshedWhileWriting_data();
    void sizesRefreshedWhileWriting();
    void refusesAtSizeLimit();
    void realLimitFitsRiff();
    void diskFullWhileWriting();
    void openFailure_data();
    void openFailure();
    void openReplacesExistingFile();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestWaveWriter::header_data()
{
    QTest::addColumn<quint32>("dataSize");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray fmt = QByteArray::fromHex("57415645" "666d7420" "10000000" "0100" "0200"
                                               "112b0000" "44ac0000" "0400" "1000");
    QTest::newRow("empty") << quint32(0)
                           << QByteArray("RIFF") + QByteArray::fromHex("24000000") + fmt
                                  + "data" + QByteArray::fromHex("00000000");
    QTest::newRow("one second") << quint32(44100)
                                << QByteArray("RIFF") + QByteArray::fromHex("68ac0000") + fmt
                                       + "data" + QByteArray::fromHex("44ac0000");
    QTest::newRow("largest") << quint32(0xFFFFFFD8)
                             << QByteArray("RIFF") + QByteArray::fromHex("fcffffff") + fmt
                                    + "data" + QByteArray::fromHex("d8ffffff");
}

void TestWaveWriter::header()
{
    QFETCH(quint32, dataSize);
    QFETCH(QByteArray, expected);
    QCOMPARE(WaveWriter::header(dataSize).toHex(' '), expected.toHex(' '));
}

void TestWaveWriter::writesWholeFrames_data()
{
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<int>("dataSize");

    QTest::newRow("one chunk") << QList<int>{1000} << 1000;
    QTest::newRow("frames split across writes") << QList<int>{3, 1, 2, 6, 1, 3} << 16;
    QTest::newRow("trailing partial frame dropped") << QList<int>{4410, 7} << 4416;
    QTest::newRow("less than a frame") << QList<int>{3} << 0;
    QTest::newRow("nothing") << QList<int>{} << 0;
}

void TestWaveWriter::writesWholeFrames()
{
    QFETCH(QList<int>, chunks);
    QFETCH(int, dataSize);

    const QString file = path(QStringLiteral("frames.wav"));
    WaveWriter w;
    QVERIFY2(w.open(file), qPrintable(w.errorString()));
    qint64 sent = 0;
    for (int n : chunks) {
        QVERIFY(w.write(pattern(n, sent)));
        sent += n;
    }
    QVERIFY(w.close());

    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.size(), 44 + dataSize);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(h.dataSize, quint32(dataSize));
    QCOMPARE(h.riffSize, quint32(dataSize + 36));
    QCOMPARE(bytes.mid(44), pattern(dataSize));
}

void TestWaveWriter::sizesRefreshedWhileWriting_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("total");
    QTest::addColumn<quint32>("sizeOnDisk");

    // Two seconds of audio are 88 200 bytes.
    QTest::newRow("under two seconds") << 88196 << 88196 << quint32(0);
    QTest::newRow("two seconds at once") << 88200 << 88200 << quint32(88200);
    QTest::newRow("two seconds in 50 ms packets") << 2205 << 88200 << quint32(88200);
    QTest::newRow("just past two seconds") << 2205 << 90405 << quint32(88200);
    QTest::newRow("five seconds in odd packets") << 1001 << 220500 << quint32(178176);
}

void TestWaveWriter::sizesRefreshedWhileWriting()
{
    QFETCH(int, chunk);
    QFETCH(int, total);
    QFETCH(quint32, sizeOnDisk);

    const QString file = path(QStringLiteral("refresh.wav"));
    WaveWriter w;
    QVERIFY(w.open(file));
    for (int sent = 0; sent < total; sent += chunk)
        QVERIFY(w.write(pattern(qMin(chunk, total - sent), sent)));

    // What a reader (or a crash) sees while the recording still runs.
    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(h.dataSize, sizeOnDisk);
    QCOMPARE(h.riffSize, sizeOnDisk + 36);
    QVERIFY(bytes.size() >= qsizetype(44 + sizeOnDisk));
    QVERIFY(quint32(total) - sizeOnDisk < quint32(88200 + chunk));
    QCOMPARE(bytes.mid(44, sizeOnDisk), pattern(sizeOnDisk));
}

void TestWaveWriter::refusesAtSizeLimit()
{
    const QString file = path(QStringLiteral("limit.wav"));
    WaveWriter w;
    w.setDataLimit(1002);  // rounds down to whole frames
    QCOMPARE(w.dataLimit(), quint64(1000));
    QVERIFY(w.open(file));
    QVERIFY(w.write(pattern(600)));
    QVERIFY(!w.limitReached());

    QVERIFY(!w.write(pattern(600, 600)));
    QVERIFY(w.limitReached());
    QVERIFY(!w.errorString().isEmpty());
    QCOMPARE(w.dataSize(), quint64(1000));
    // The sizes are on disk at the moment of the refusal.
    QCOMPARE(WaveHeader::parse(readAll(file)).dataSize, quint32(1000));

    QVERIFY(!w.write(pattern(4)));
    QCOMPARE(w.dataSize(), quint64(1000));
    QVERIFY(w.close());

    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.size(), 1044);
    QCOMPARE(WaveHeader::parse(bytes).riffSize, quint32(1036));
    QCOMPARE(bytes.mid(44), pattern(1000));
}

void TestWaveWriter::realLimitFitsRiff()
{
    // The RIFF size (data + 36) must fit 32 bits, and one more frame must not.
    WaveWriter w;
    QCOMPARE(w.dataLimit(), WaveWriter::MaxDataSize);
    QVERIFY(w.dataLimit() % 4 == 0);
    QVERIFY(w.dataLimit() + 36 <= 0xFFFFFFFFull);
    QVERIFY(w.dataLimit() + 4 + 36 > 0xFFFFFFFFull);
    w.setDataLimit(quint64(1) << 40);
    QCOMPARE(w.dataLimit(), WaveWriter::MaxDataSize);
}

void TestWaveWriter::diskFullWhileWriting()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a per-process file size limit");
#else
    // A file size limit stands in for a full disk: writes past it fail.
    const QString file = path(QStringLiteral("full.wav"));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 44 + 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    WaveWriter w;
    const bool opened = w.open(file);
    bool refused = false;
    for (int sent = 0; opened && sent < 400000 && !refused; sent += 4410)
        refused = !w.write(pattern(4410, sent));
    const bool closed = w.close();
    setrlimit(RLIMIT_FSIZE, &old);

    QVERIFY(opened);
    QVERIFY(refused);
    QVERIFY(!w.limitReached());
    QVERIFY(!w.errorString().isEmpty());
    QVERIFY(!w.write(pattern(4)));
    // What made it to the disk is a playable file.
    QVERIFY(closed);
    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QVERIFY(h.dataSize >= 88200);
    QVERIFY(qsizetype(44 + h.dataSize) <= bytes.size());
    QCOMPARE(bytes.mid(44, h.dataSize), pattern(h.dataSize));
#endif
}

void TestWaveWriter::openFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("leavesFile");

    QTest::newRow("folder missing") << path(QStringLiteral("missing/x.wav")) << false;
    QTest::newRow("path is a folder") << m_dir.path() << true;
    if (QFileInfo::exists(QStringLiteral("/dev/full")))
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << true;
}

void TestWaveWriter::openFailure()
{
    QFETCH(QString, file);
    QFETCH(bool, leavesFile);

    WaveWriter w;
    QVERIFY(!w.open(file));
    QVERIFY(!w.errorString().isEmpty());
    QVERIFY(!w.isOpen());
    QVERIFY(!w.write(pattern(4)));
    // Only what existed before is still there.
    QCOMPARE(QFileInfo::exists(file), leavesFile);
}

void TestWaveWriter::openReplacesExistingFile()
{
    const QString file = path(QStringLiteral("again.wav"));
    QVERIFY(writeAll(file, QByteArray(10000, 'x')));
    WaveWriter w;
    QVERIFY(w.open(file));
    QCOMPARE(QFileInfo(file).size(), 44);
    QVERIFY(w.write(pattern(8)));
    QVERIFY(w.close());
    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes, WaveWriter::header(8) + pattern(8));
}

QTEST_GUILESS_MAIN(TestWaveWriter)
#include "tst_wavewriter.moc"
