// Runs the updater's download worker (the same DownloadWorker the updater uses)
// once against a running update service and prints what it took:
//   bench_update_download ADDRESS PORT MARKER FOLDER OUTPUT [PUBLIC_KEY_HEX]
// Output, one line: bytes seconds peak-RSS growth, and with a key the time of
// the signature check that follows the download.

#include "updater/downloadworker.h"
#include "core/update/signature.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

static long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 6) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT MARKER FOLDER OUTPUT [PUBLIC_KEY_HEX]\n", argv[0]);
        return 2;
    }
    updater::DownloadJob job;
    job.address = a[1];
    job.port = quint16(a[2].toUInt());
    job.marker = a[3].toLatin1();
    job.folder = a[4].toLatin1();
    job.fileName = "merrowindstu.exe";
    job.tempPath = a[5];
    if (a.size() > 6)
        job.publicKey = updatesignature::parsePublicKey(a[6]).value_or(QByteArray());

    QString failure;
    updater::DownloadWorker worker(job);
    QObject::connect(&worker, &updater::DownloadWorker::message, &app,
                     [&failure](const QString& text) { failure = text; }, Qt::DirectConnection);
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);

    const long rssBefore = peakRssKb();
    QElapsedTimer clock;
    clock.start();
    worker.start();
    app.exec();
    worker.wait();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long rssAfter = peakRssKb();

    const updater::DownloadState& s = worker.state();
    if (!failure.isEmpty() || !s.completed) {
        std::fprintf(stderr, "download did not complete (%lld of %lld bytes)\n", static_cast<long long>(s.received),
                     static_cast<long long>(s.announced));
        return 1;
    }
    if (!job.publicKey.isEmpty() && s.signature != updatesignature::Check::Valid) {
        std::fprintf(stderr, "signature check failed\n");
        return 1;
    }
    std::printf("bytes=%lld seconds=%.4f rss_before_kb=%ld rss_peak_kb=%ld\n", static_cast<long long>(s.received),
                seconds, rssBefore, rssAfter);
    return 0;
}
