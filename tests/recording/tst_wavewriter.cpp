/*
 * Drives WaveWriter against real files in a temporary directory and checks the bytes that reach
 * the disk. The tests send the numbered bytes of pattern() in packets, read the file back and take
 * its header apart with WaveHeader, so a mistake in the writer's header is not repeated by the
 * check. Functions ending in _data supply the rows for the test of the same name. Besides plain
 * recording they cover the sizes seen in mid-recording, the size cap, a system that stops taking
 * bytes, and a failed open.
 */
#include "core/recording/wavewriter.h"
#include "smalldisk.h"
#include "wavefile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// Qt Test runs the private slots on one object, so the tests share m_dir until the program ends.
// Rows of the same test mostly reuse one file name, which means a later row also has to overwrite
// what the row before it left.
class TestWaveWriter : public QObject {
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
    void fileSizeLimitWhileWriting_data();
    void fileSizeLimitWhileWriting();
    void fullDisk_data();
    void fullDisk();
    void openFailure_data();
    void openFailure();
    void openReplacesExistingFile();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestWaveWriter::header_data()
{
    QTest::addColumn<quint32>("dataSize");
    QTest::addColumn<QByteArray>("expected");

    // Bytes 8 to 35 of the file, the same for any data size. Numbers are little-endian: 112b0000
    // is 0x2b11 = 11025 Hz, 44ac0000 is 0xac44 = 44100 bytes a second, then 4 bytes a frame and 16
    // bits a sample.
    const QByteArray fmt = QByteArray::fromHex("57415645"
                                               "666d7420"
                                               "10000000"
                                               "0100"
                                               "0200"
                                               "112b0000"
                                               "44ac0000"
                                               "0400"
                                               "1000");
    QTest::newRow("empty") << quint32(
        0) << QByteArray("RIFF") + QByteArray::fromHex("24000000") + fmt + "data" + QByteArray::fromHex("00000000");
    // The RIFF size counts what follows its own field, which is 36 header bytes plus the data:
    // 44100 + 36 = 44136 = 0xac68, stored as 68ac0000.
    QTest::newRow("one second") << quint32(
        44100) << QByteArray("RIFF") + QByteArray::fromHex("68ac0000") + fmt + "data" + QByteArray::fromHex("44ac0000");
    // 0xFFFFFFD8 + 36 = 0xFFFFFFFC, the last multiple of four that 32 bits hold. One more frame
    // would wrap the RIFF size round to 0.
    QTest::newRow("largest") << quint32(0xFFFFFFD8)
                             << QByteArray("RIFF") + QByteArray::fromHex("fcffffff") + fmt + "data"
            + QByteArray::fromHex("d8ffffff");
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
    // 3 + 1 + 2 + 6 + 1 + 3 = 16 bytes, four whole frames, though the first packet ends inside a
    // frame and the second completes it. Bytes of an unfinished frame must be carried over to the
    // next write.
    QTest::newRow("frames split across writes") << QList<int>{3, 1, 2, 6, 1, 3} << 16;
    // 4410 + 7 = 4417 bytes are 1104 frames and one byte; that last byte must not reach the
    // finished file.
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
        // The pattern goes on from the bytes already sent, so the packets together equal one
        // pattern(dataSize). It repeats after 251 bytes, which no frame or packet size here
        // divides, so lost, doubled or swapped bytes show up in the comparison.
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
    // 1001 does not divide 88 200, so the refresh has to fall inside a packet. 220 500 bytes hold
    // two full steps, 2 x 88 200 = 176 400, and the remaining 44 100 are not yet counted in the
    // header.
    QTest::newRow("five seconds in odd packets") << 1001 << 220500 << quint32(176400);
    // A packet larger than a refresh goes out in pieces with the sizes
    // written between them.
    QTest::newRow("ten seconds in one packet") << 441000 << 441000 << quint32(441000);
    QTest::newRow("ten seconds and a little in one packet") << 441400 << 441400 << quint32(441000);
    QTest::newRow("packets of three seconds") << 132300 << 441000 << quint32(441000);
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
    // The file may already hold audio beyond the sizes, but the header must not promise bytes that
    // are not there.
    QVERIFY(bytes.size() >= qsizetype(44 + sizeOnDisk));
    QVERIFY(quint32(total) - sizeOnDisk < quint32(88200 + chunk));
    // The repair takes no more than one refresh past the sizes as audio.
    QVERIFY(bytes.size() - 44 - qsizetype(sizeOnDisk) <= qsizetype(WaveWriter::RefreshBytes));
    QCOMPARE(bytes.mid(44, sizeOnDisk), pattern(sizeOnDisk));
}

void TestWaveWriter::refusesAtSizeLimit()
{
    const QString file = path(QStringLiteral("limit.wav"));
    WaveWriter w;
    w.setDataLimit(1002); // rounds down to whole frames
    QCOMPARE(w.dataLimit(), quint64(1000));
    QVERIFY(w.open(file));
    QVERIFY(w.write(pattern(600)));
    QVERIFY(!w.limitReached());

    // 600 of the 1000 bytes are used, so 400 of these 600 still go in before the call returns
    // false. A refused write is thus not an empty one: dataSize() moves on to 1000.
    QVERIFY(!w.write(pattern(600, 600)));
    QVERIFY(w.limitReached());
    QVERIFY(!w.errorString().isEmpty());
    QCOMPARE(w.dataSize(), quint64(1000));
    // The sizes are on disk at the moment of the refusal.
    QCOMPARE(WaveHeader::parse(readAll(file)).dataSize, quint32(1000));

    // The refusal lasts: even a single frame is turned away and the count stays where it was.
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
    // 0xFFFFFFFF - 36 = 4 294 967 259, and rounded down to whole frames that is 4 294 967 256, the
    // "largest" row of header_data().
    QCOMPARE(w.dataLimit(), WaveWriter::MaxDataSize);
    QVERIFY(w.dataLimit() % 4 == 0);
    QVERIFY(w.dataLimit() + 36 <= 0xFFFFFFFFull);
    QVERIFY(w.dataLimit() + 4 + 36 > 0xFFFFFFFFull);
    // A limit above the format's own, here 2^40 bytes, is cut back to MaxDataSize.
    w.setDataLimit(quint64(1) << 40);
    QCOMPARE(w.dataLimit(), WaveWriter::MaxDataSize);
}

void TestWaveWriter::fileSizeLimitWhileWriting_data()
{
    QTest::addColumn<int>("limit"); // bytes of audio the file may hold

    QTest::newRow("limit at a frame") << 100000;
    QTest::newRow("limit inside a frame") << 100001;
    QTest::newRow("limit at the last byte of a frame") << 100003;
}

void TestWaveWriter::fileSizeLimitWhileWriting()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a per-process file size limit");
#else
    QFETCH(int, limit);
    // A file size limit: the system takes a write up to the limit, then
    // refuses (EFBIG), also in the middle of a frame.
    const QString file = path(QStringLiteral("limited.wav"));
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it leaves the
    // write to fail with EFBIG, which is the case under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The limit covers the whole file, so the 44 header bytes are added. Only the soft limit
    // changes, which lets the old one be restored without privileges.
    small.rlim_cur = 44 + limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    WaveWriter w;
    const bool opened = w.open(file);
    bool refused = false;
    for (int sent = 0; opened && sent < 400000 && !refused; sent += 4410)
        refused = !w.write(pattern(4410, sent));
    const QString message = w.errorString();
    const bool closed = w.close();
    // Restored before the checks, because a failing QVERIFY returns from the function at once and
    // would leave the rest of the program under the small limit. The message was copied before
    // close(), so it is the one from the refused write.
    setrlimit(RLIMIT_FSIZE, &old);

    QVERIFY(opened);
    QVERIFY(refused);
    QVERIFY(!w.limitReached());
    QVERIFY(!w.write(pattern(4)));
    // The system's reason, not an unknown one, and the file named.
    QVERIFY2(message.startsWith(QStringLiteral("녹음 파일에 쓸 수 없습니다: ") + file + QStringLiteral(" (")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
    // Every whole frame the system took is in the file, its sizes say so,
    // and a partial frame is cut off.
    QVERIFY(closed);
    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    // Integer division drops the partial frame: 100 003 / 4 * 4 = 100 000.
    QCOMPARE(h.dataSize, quint32(limit / 4 * 4));
    QCOMPARE(w.dataSize(), quint64(h.dataSize));
    QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
    QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    QCOMPARE(bytes.mid(44), pattern(h.dataSize));
#endif
}

void TestWaveWriter::fullDisk_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<bool>("filledBefore");

    QTest::newRow("fills while writing") << 64 << false;
    QTest::newRow("fills while writing, larger") << 1024 << false;
    QTest::newRow("full before the open") << 64 << true;
}

void TestWaveWriter::fullDisk()
{
    QFETCH(int, kilobytes);
    QFETCH(bool, filledBefore);
    // Two rows use 64 KiB, so the flag is part of the name to give each row its own mount point.
    const QString folder = path(QStringLiteral("disk-%1-%2").arg(kilobytes).arg(filledBefore));
    // Declared before the writer, so the writer is destroyed first and no longer has its file
    // there when the disk's own destructor runs.
    SmallDisk disk;
    QVERIFY(QDir().mkpath(folder));
    if (!disk.mount(folder, kilobytes))
        QSKIP(qPrintable(disk.why()));
    if (filledBefore)
        QVERIFY(disk.fill());

    const QString file = folder + QStringLiteral("/1234_20161004153012.wav");
    WaveWriter w;
    if (filledBefore) {
        // With no room for the header, open() has to fail as a whole and leave no empty file
        // behind.
        QVERIFY(!w.open(file));
        QCOMPARE(w.errorString(), QStringLiteral("디스크 공간이 부족하여 녹음을 시작할 수 없습니다."));
        QVERIFY(!QFileInfo::exists(file));
        return;
    }

    QVERIFY2(w.open(file), qPrintable(w.errorString()));
    bool refused = false;
    qint64 sent = 0;
    // Offers at most four times the disk's size, so a writer that missed the error would end the
    // loop and fail the next check. The packet that was refused is still added to sent.
    for (; sent < 4 * 1024 * kilobytes && !refused; sent += 4410)
        refused = !w.write(pattern(4410, sent));
    QVERIFY(refused);
    QVERIFY(!w.limitReached());
    QCOMPARE(w.errorString(),
             QStringLiteral("디스크 공간이 부족하여 녹음을 계속할 수 없습니다. "
                            "그때까지 녹음된 내용은 파일에 남아 있습니다."));
    // At the refusal already the sizes are those of the file.
    {
        const QByteArray bytes = readAll(file);
        const WaveHeader h = WaveHeader::parse(bytes);
        QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
        QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    }
    QVERIFY(!w.write(pattern(4)));
    QVERIFY(w.close());

    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
    QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    QCOMPARE(w.dataSize(), quint64(h.dataSize));
    QCOMPARE(bytes.mid(44), pattern(h.dataSize));
    // The disk was used up to its last page.
    qInfo("tmpfs of %d KiB: recording of %u data bytes after %lld bytes offered", kilobytes, h.dataSize, sent);
    // Allows for one 4096-byte page and one 4410-byte packet: on 64 KiB the file must be longer
    // than 65 536 - 8506 = 57 030 bytes.
    QVERIFY2(bytes.size() > 1024 * kilobytes - 4096 - 4410, qPrintable(QString::number(bytes.size())));
}

void TestWaveWriter::openFailure_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("leavesFile");

    QTest::newRow("folder missing") << path(QStringLiteral("missing/x.wav")) << false;
    QTest::newRow("path is a folder") << m_dir.path() << true;
    // On Linux /dev/full can be opened but fails writes with "no space left", so here the header
    // write fails, not the open itself. It was there before, so the clean-up after a failed open
    // must not remove it.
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
    // Much longer than the 52 bytes written below, so old content left behind the new audio would
    // show.
    QVERIFY(writeAll(file, QByteArray(10000, 'x')));
    WaveWriter w;
    QVERIFY(w.open(file));
    // The header is on disk as soon as open() returns, before the first audio.
    QCOMPARE(QFileInfo(file).size(), 44);
    QVERIFY(w.write(pattern(8)));
    QVERIFY(w.close());
    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes, WaveWriter::header(8) + pattern(8));
}

// Needs no display, as it creates a QCoreApplication. The moc output is included after it because
// a Q_OBJECT class declared in a .cpp file has its meta-object code compiled in the same file.
QTEST_GUILESS_MAIN(TestWaveWriter)
#include "tst_wavewriter.moc"
