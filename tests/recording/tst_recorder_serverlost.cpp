// The audio service dies in the middle of a recording: the recorder must
// notice, say so, and leave a complete file of what it got. The test runs
// its own PulseAudio (tools/academy/audio/start.sh), since it kills it.
#include "core/recording/recorder.h"
#include "wavefile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

class TestRecorderServerLost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverDiesWhileRecording();

private:
    QTemporaryDir m_state;
    QTemporaryDir m_dir;
    qint64 m_serverPid = 0;
};

void TestRecorderServerLost::initTestCase()
{
    const QString script = qEnvironmentVariable("MW_SOURCE_DIR") + QStringLiteral("/tools/academy/audio/start.sh");
    QVERIFY2(QFileInfo::exists(script), "MW_SOURCE_DIR is not set (ctest sets it)");
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(QStringLiteral("bash"), {script, m_state.path()});
    QVERIFY(start.waitForFinished(30000));
    QCOMPARE(start.exitCode(), 0);

    // Before the first use of the audio system, which keeps its connection.
    const QStringList lines = QString::fromLocal8Bit(readAll(m_state.filePath(QStringLiteral("env"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString assignment = line.section(QLatin1Char(' '), 1);
        qputenv(qPrintable(assignment.section(QLatin1Char('='), 0, 0)),
                QFile::encodeName(assignment.section(QLatin1Char('='), 1)));
    }
    QVERIFY(qEnvironmentVariable("PULSE_SERVER").startsWith(QStringLiteral("unix:") + m_state.path()));
    m_serverPid = readAll(m_state.filePath(QStringLiteral("audio.pid"))).trimmed().toLongLong();
    QVERIFY(m_serverPid > 0);
}

void TestRecorderServerLost::cleanupTestCase()
{
    if (m_serverPid > 0)
        ::kill(pid_t(m_serverPid), SIGKILL);
}

void TestRecorderServerLost::serverDiesWhileRecording()
{
    const QString file = m_dir.filePath(QStringLiteral("1234_20161009101010.wav"));
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY2(recorder.start(file), qPrintable(recorder.errorString()));
    QTest::qWait(1000);

    QCOMPARE(::kill(pid_t(m_serverPid), SIGKILL), 0);
    m_serverPid = 0;
    QVERIFY(failed.wait(10000));
    QVERIFY(!recorder.isRecording());
    const QString message = failed.first().first().toString();
    QVERIFY(!message.isEmpty());
    QCOMPARE(recorder.errorString(), message);
    qInfo("reported: %s", qPrintable(message));

    const QByteArray bytes = readAll(file);
    const WaveHeader h = WaveHeader::parse(bytes);
    QVERIFY(h.isRecordingFormat());
    QCOMPARE(qsizetype(h.dataSize), bytes.size() - 44);
    QCOMPARE(qsizetype(h.riffSize), bytes.size() - 8);
    QVERIFY2(h.dataSize >= 44100 / 2, qPrintable(QString::number(h.dataSize)));

    // Without a server the next start is refused with a reason.
    QVERIFY(!recorder.start(m_dir.filePath(QStringLiteral("next.wav"))));
    QVERIFY(!recorder.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestRecorderServerLost)
#include "tst_recorder_serverlost.moc"
