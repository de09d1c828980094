// A machine without any audio input: the recorder must refuse to start,
// say why, and leave the folder as it was.
#include "core/recording/recorder.h"
#include "wavefile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestRecorderNoDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesToStart();

private:
    QTemporaryDir m_dir;
};

void TestRecorderNoDevice::initTestCase()
{
    // Before the first use of the audio system: point it at a server that
    // is not there (and keep it from starting one of its own).
    qputenv("PULSE_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("no-server"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

void TestRecorderNoDevice::refusesToStart()
{
    const QString fresh = m_dir.filePath(QStringLiteral("1234_20161009101010.wav"));
    const QString existing = m_dir.filePath(QStringLiteral("1234_20161009101011.wav"));
    QVERIFY(writeAll(existing, QByteArray("an earlier recording")));

    Recorder recorder;
    for (const QString& file : {fresh, existing}) {
        QVERIFY(!recorder.start(file));
        QVERIFY(!recorder.errorString().isEmpty());
        QVERIFY(!recorder.isRecording());
    }
    qInfo("refused with: %s", qPrintable(recorder.errorString()));
    QVERIFY(!QFileInfo::exists(fresh));
    QCOMPARE(readAll(existing), QByteArray("an earlier recording"));
}

QTEST_GUILESS_MAIN(TestRecorderNoDevice)
#include "tst_recorder_nodevice.moc"
