// Records from a real PulseAudio server whose default input is a 440 Hz sine
// (tools/academy/audio), so the whole path from the device to the file is
// checked: format, sizes, length against the clock and the audio itself.
#include "core/recording/recorder.h"
#include "core/recording/recordinglist.h"
#include "core/recording/recordingrepair.h"
#include "pulsestream.h"
#include "wavefile.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

namespace {

// Power of one frequency in the left channel (Goertzel).
double powerAt(const QByteArray& pcm, int firstFrame, int frames, double hz)
{
    // The filter coefficient for hz at 11025 frames a second: 440 Hz is about 0.251 radians a
    // frame, so k is about 1.937.
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 11025.0);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < frames; ++i) {
        // A frame is 4 bytes with the left sample first. Nothing is bounds-checked here:
        // firstFrame + frames must lie within pcm.
        const qint16 left = qFromLittleEndian<qint16>(pcm.constData() + 4 * (firstFrame + i));
        const double s0 = left + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude taken from the last two filter states. It is not divided by the length, so
    // compare results only for equal frame counts.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Root mean square of the left channel: a steady sine of amplitude 16384 gives about 11585,
// silence gives 0. frames must be positive, as the sum is divided by it.
double rmsLeft(const QByteArray& pcm, int firstFrame, int frames)
{
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 4 * (firstFrame + i));
        sum += v * v;
    }
    return std::sqrt(sum / frames);
}

QString recordingName()
{
    // The digits after the underscore are what scanRecordList() dates a file by, so a name made
    // now falls within its listed days. Two calls within one second give the same name, which is
    // why callers must not share a folder carelessly.
    return QStringLiteral("1234_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
        + QStringLiteral(".wav");
}

} // namespace

// Qt Test runs the slots in the order declared here, after initTestCase(). Most of them write to
// m_dir under file names of their own, and each test makes its own Recorder, so no recording state
// passes from one to the next.
class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsTheSine();
    void levelFollowsTheInput();
    void stopsAtSizeLimit();
    void refusesFileThatCannotBeCreated_data();
    void refusesFileThatCannotBeCreated();
    void killedRecordingIsRepairedAndListed();

private:
    QTemporaryDir m_dir;
};

void TestRecorder::initTestCase()
{
    // A failure here keeps the other tests from running, so a missing server is reported once with
    // its remedy.
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "PULSE_SERVER is not set: run through tools/test.sh, or start "
             "tools/academy/audio/start.sh STATE and source STATE/env");
    QVERIFY2(!QMediaDevices::defaultAudioInput().isNull(), "the audio server offers no input");
}

void TestRecorder::levelFollowsTheInput()
{
    const QString file = m_dir.filePath(QStringLiteral("level.wav"));
    Recorder recorder;
    QList<int> levels;
    connect(&recorder, &Recorder::levelMeasured, this, [&levels](int peak) { levels << peak; });
    QVERIFY2(recorder.start(file), qPrintable(recorder.errorString()));
    QTest::qWait(1200);
    // Counted before muting: windows that straddle the change land after this index and before the
    // last five, so neither level check sees them.
    const int whileSine = int(levels.size());
    // Only this test's stream goes silent.
    QVERIFY(muteOwnRecording(true));
    QTest::qWait(1500);
    recorder.stop();

    // About one report a tenth of a second of audio, never more.
    const qint64 windows = (QFileInfo(file).size() - 44) / Recorder::LevelWindowBytes;
    qInfo("%lld reports for %lld tenths of a second of audio", qint64(levels.size()), windows);
    // The file's audio without its 44 header bytes, cut into whole windows, caps the count. The
    // lower bound uses integer division: 27 windows require at least 20 reports.
    QVERIFY(levels.size() <= windows);
    QVERIFY2(levels.size() >= windows * 3 / 4, qPrintable(QString::number(levels.size())));
    // The sine peaks at half of full scale, -6 dBFS (the server's resampling
    // may overshoot a little) ...
    QVERIFY(whileSine >= 5);
    // 1.5 dB either side of -6 dBFS accepts peaks from about 13800 to 19500.
    for (int i = 0; i < whileSine; ++i)
        QVERIFY2(qAbs(audiolevel::decibels(levels[i]) + 6.0) <= 1.5, qPrintable(QString::number(levels[i])));
    // ... and the muted input rests at 0.
    QCOMPARE(levels.mid(levels.size() - 5), QList<int>(5, 0));
    // The peak of the whole recording outlives both stop() and the silent ending, so a recording
    // that merely ends quietly does not count as silent.
    QVERIFY(recorder.recordingPeak() >= 16000);
    QVERIFY(!audiolevel::isSilent(recorder.recordingPeak()));
}

void TestRecorder::recordsTheSine()
{
    const QString file = m_dir.filePath(recordingName());
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);

    QElapsedTimer clock;
    // Started before the recorder, so the time taken to open the device counts against the length
    // tolerance below.
    clock.start();
    QVERIFY2(recorder.start(file), qPrintable(recorder.errorString()));
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.filePath(), file);

    const QString second = m_dir.filePath(QStringLiteral("second.wav"));
    // A second start is refused without disturbing the running recording: its state and path stay,
    // and no second file appears.
    QVERIFY(!recorder.start(second));
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.filePath(), file);
    QVERIFY(!QFileInfo::exists(second));

    // Past two seconds the file already carries sizes a player can use.
    QTest::qWait(2600);
    const QByteArray early = readAll(file);
    const WaveHeader earlyHeader = WaveHeader::parse(early);
    QVERIFY(earlyHeader.isRecordingFormat());
    // 88200 bytes are two seconds at 44100 bytes a second.
    QVERIFY2(earlyHeader.dataSize >= 88200, qPrintable(QString::number(earlyHeader.dataSize)));
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data. The file may be longer than the header says, because audio goes on arriving after the
    // sizes are refreshed.
    QCOMPARE(earlyHeader.riffSize, earlyHeader.dataSize + 36);
    QVERIFY(early.size() >= qsizetype(44 + earlyHeader.dataSize));

    // Waits only for what is left of three seconds; qMax keeps the wait from going negative when
    // the steps above took longer.
    QTest::qWait(int(qMax<qint64>(0, 3000 - clock.elapsed())));
    recorder.stop();
    const qint64 wallMs = clock.elapsed();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(failed.count(), 0);

    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    // Once stopped, the sizes must match the file exactly, not just lie within it as they did
    // during recording.
    QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
    QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    QCOMPARE(h.dataSize % 4, 0u);

    // 11025 frames of 4 bytes make 44.1 bytes a millisecond: 3000 ms should give 132300 bytes, and
    // 2% of that is 60 ms of audio.
    const double expected = wallMs * 44.1;
    const double deviation = (double(h.dataSize) - expected) / expected;
    qInfo("recorded %u data bytes in %lld ms of wall time: %.2f%% against 44 100 bytes/s", h.dataSize, wallMs,
          deviation * 100);
    QVERIFY2(std::abs(deviation) <= 0.02, qPrintable(QString::number(deviation * 100) + "%"));

    // One second from the middle: the sine must be there and be the strongest tone.
    const QByteArray pcm = bytes.mid(44);
    const int frames = 11025;
    // Centres the window: 33075 recorded frames give (33075 - 11025) / 2 = 11025, clear of the
    // start and the end.
    const int first = int(pcm.size() / 4 - frames) / 2;
    QVERIFY(first >= 0);
    const double rms = rmsLeft(pcm, first, frames);
    QVERIFY2(rms > 300, qPrintable(QString::number(rms)));
    double bestHz = 0, bestPower = -1;
    // One second of audio separates tones about 1 Hz apart, so half-hertz steps cannot pass over
    // the peak.
    for (double hz = 50; hz <= 2000; hz += 0.5) {
        const double p = powerAt(pcm, first, frames, hz);
        if (p > bestPower) {
            bestPower = p;
            bestHz = hz;
        }
    }
    qInfo("dominant frequency %.1f Hz, RMS %.0f", bestHz, rms);
    QVERIFY2(std::abs(bestHz - 440) <= 3, qPrintable(QString::number(bestHz)));
    // Both channels carry the same mono tone: the frames are interleaved as the header says.
    int differing = 0;
    // Compares bytes 0-1 of a frame with bytes 2-3; each unequal pair adds 1.
    for (int i = first; i < first + frames; ++i)
        differing += pcm.mid(4 * i, 2) != pcm.mid(4 * i + 2, 2);
    QCOMPARE(differing, 0);
}

void TestRecorder::stopsAtSizeLimit()
{
    const QString file = m_dir.filePath(QStringLiteral("limit.wav"));
    Recorder recorder;
    // One second of audio, and a multiple of the 4-byte frame, so the file can end exactly at the
    // limit. Set before start().
    recorder.setDataLimit(44100);
    QSignalSpy limited(&recorder, &Recorder::stoppedBySizeLimit);
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY2(recorder.start(file), qPrintable(recorder.errorString()));

    // wait() runs the event loop, through which the recorder gets its audio, and returns once the
    // signal comes.
    QVERIFY(limited.wait(5000));
    QVERIFY(!recorder.isRecording());
    QVERIFY(!limited.first().first().toString().isEmpty());
    QCOMPARE(recorder.errorString(), limited.first().first().toString());
    // Reaching the limit is not a failure: it has its own signal, though its message is also left
    // in errorString().
    QCOMPARE(failed.count(), 0);

    const QByteArray bytes = readAll(file);
    QCOMPARE(bytes.size(), 44 + 44100);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(h.dataSize, 44100u);
    QCOMPARE(h.riffSize, 44136u);

    // Nothing is appended after the stop, and stop() is harmless now.
    QTest::qWait(300);
    recorder.stop();
    QCOMPARE(QFileInfo(file).size(), 44 + 44100);
}

void TestRecorder::refusesFileThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("folder missing") << m_dir.filePath(QStringLiteral("missing/1234_x.wav"));
    // An existing folder cannot be opened as a file for writing.
    QTest::newRow("path is a folder") << m_dir.path();
}

void TestRecorder::refusesFileThatCannotBeCreated()
{
    QFETCH(QString, file);
    Recorder recorder;
    QVERIFY(!recorder.start(file));
    QVERIFY(!recorder.errorString().isEmpty());
    QVERIFY(!recorder.isRecording());
    // A refused start leaves no path behind, and the next successful one clears the old error.
    QVERIFY(recorder.filePath().isEmpty());

    // The recorder is still usable afterwards.
    const QString good = m_dir.filePath(QStringLiteral("after-refusal.wav"));
    QVERIFY2(recorder.start(good), qPrintable(recorder.errorString()));
    QVERIFY(recorder.errorString().isEmpty());
    QTest::qWait(200);
    recorder.stop();
    QVERIFY(WaveHeader::parse(readAll(good)).isRecordingFormat());
}

void TestRecorder::killedRecordingIsRepairedAndListed()
{
    // A folder of its own, since the repair and the scan below must each find exactly this one
    // file.
    QTemporaryDir folder;
    const QString name = recordingName();
    const QString file = folder.filePath(name);

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/recording_killhelper"), {file});
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    QElapsedTimer clock;
    // Output may arrive in pieces, so this waits for a whole line or for the helper to end. The
    // clock starts after it, leaving the helper's start-up out of the measured time.
    while (!helper.canReadLine() && helper.state() == QProcess::Running)
        helper.waitForReadyRead(5000);
    clock.start();
    QCOMPARE(helper.readLine().trimmed(), QByteArray("recording"));

    QTest::qWait(3500);
    // On Unix this is SIGKILL, so the helper gets no chance to complete its header.
    helper.kill();
    QVERIFY(helper.waitForFinished());
    const qint64 wallMs = clock.elapsed();

    // Left behind: the sizes of a refresh, more audio behind them.
    const WaveHeader before = WaveHeader::parse(readAll(file));
    QVERIFY(before.isRecordingFormat());
    QVERIFY2(before.dataSize >= 88200, qPrintable(QString::number(before.dataSize)));
    // Without audio beyond the header's sizes the repair would have nothing to correct.
    QVERIFY(QFileInfo(file).size() > qint64(44 + before.dataSize));

    QCOMPARE(repairRecordings(folder.path()), QStringList{name});
    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
    QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    QCOMPARE(h.dataSize % 4, 0u);
    // Every packet went straight to the system: only the last moments are lost.
    const double seconds = h.dataSize / 44100.0;
    qInfo("killed after %lld ms, repaired file holds %.2f s", wallMs, seconds);
    // After 3500 ms the file must hold more than 3.0 s and at most 3.6 s; the upper margin allows
    // for audio captured before the clock started.
    QVERIFY2(seconds > wallMs / 1000.0 - 0.5 && seconds <= wallMs / 1000.0 + 0.1, qPrintable(QString::number(seconds)));

    const QList<RecordListRow> rows = scanRecordList(folder.path(), QDateTime::currentDateTime());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].fileName, name);
    QCOMPARE(rows[0].minutes, QStringLiteral("1분"));
}

// Runs under a QCoreApplication, so the event loop is there but no display is needed.
QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
