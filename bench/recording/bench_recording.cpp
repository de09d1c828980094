// Records from the default input with the client's Recorder for a fixed time
// and prints what it cost and what it got:
//   bench_recording [SECONDS] [OUTPUT]      (default 60, a temporary file)
// Output, one line: wall and CPU seconds of the recording (from the call to
// start to the return of stop), CPU as a percentage of one core, the data
// chunk's length and its deviation from 44 100 bytes per second of wall time,
// how long start itself took (the device is opened there), and how many level
// reports the input's meter received (one per tenth of a second of audio,
// each turned into decibels as the meter does).

#include "core/recording/audiolevel.h"
#include "core/recording/recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

static double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int seconds = a.size() > 1 ? a[1].toInt() : 60;
    QTemporaryDir dir;
    const QString path = a.size() > 2 ? a[2] : dir.filePath(QStringLiteral("bench.wav"));
    if (seconds <= 0 || path.isEmpty()) {
        std::fprintf(stderr, "usage: %s [SECONDS] [OUTPUT]\n", argv[0]);
        return 2;
    }

    Recorder recorder;
    qint64 levelReports = 0;
    double loudest = audiolevel::MinDecibels;
    QObject::connect(&recorder, &Recorder::levelMeasured, &app, [&](int peak) {
        ++levelReports;
        loudest = qMax(loudest, audiolevel::decibels(peak));
    });
    QString failure;
    QObject::connect(&recorder, &Recorder::failed, &app, [&](const QString &message) {
        failure = message;
        app.quit();
    });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (!recorder.start(path)) {
        std::fprintf(stderr, "recording did not start: %s\n", qUtf8Printable(recorder.errorString()));
        return 1;
    }
    const double started = clock.nsecsElapsed() / 1e9;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        recorder.stop();
        app.quit();
    });
    app.exec();
    recorder.stop();
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    if (!failure.isEmpty()) {
        std::fprintf(stderr, "recording failed: %s\n", qUtf8Printable(failure));
        return 1;
    }
    const qint64 data = QFileInfo(path).size() - WaveWriter::HeaderSize;
    const double expected = wall * WaveWriter::ByteRate;
    std::printf("wall_seconds=%.3f cpu_seconds=%.3f cpu_percent=%.3f data_bytes=%lld deviation_percent=%.3f "
                "start_seconds=%.3f level_reports=%lld level_max_db=%.1f\n",
                wall, cpu, 100.0 * cpu / wall, static_cast<long long>(data), 100.0 * (data - expected) / expected,
                started, static_cast<long long>(levelReports), loudest);
    // Qt 6.4's PulseAudio engine tears its connection down at static
    // destruction without holding its mainloop thread, which now and then
    // aborts the process after the figures are out; skip that teardown.
    std::fflush(stdout);
    std::_Exit(0);
}
