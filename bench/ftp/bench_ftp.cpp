// Moves one file with FtpClient (the same client the transfer workers use)
// against a running FTP server and prints what it took:
//   bench_ftp HOST PORT USER PASSWORD passive|active up|down LOCALFILE REMOTEFILE [COUNT]
// up stores LOCALFILE as REMOTEFILE, down retrieves REMOTEFILE into LOCALFILE
// (replacing it). With COUNT the transfer is made COUNT times over one
// control connection, so that a long run shows whether memory grows with the
// bytes moved. Output, one line: bytes, seconds, MB/s, peak RSS. The seconds
// run from the connect to the server's last transfer reply (226), the span
// curl's time_total covers (curl sends QUIT after it has stopped its clock);
// the QUIT that follows is timed on its own. With BENCH_FTP_TLS_CA=FILE the
// connection is FTP over TLS (required), checked against FILE.

#include "core/ftp/ftpclient.h"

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
    const bool shapeOk = (a.size() == 9 || a.size() == 10)
        && (a[5] == QLatin1String("passive") || a[5] == QLatin1String("active"))
        && (a[6] == QLatin1String("up") || a[6] == QLatin1String("down"));
    const int count = a.size() == 10 ? a[9].toInt() : 1;
    if (!shapeOk || count < 1) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD passive|active up|down LOCALFILE REMOTEFILE [COUNT]\n",
                     argv[0]);
        return 2;
    }
    const bool upload = a[6] == QLatin1String("up");
    const QString local = a[7];
    const QString remote = a[8];

    FtpClient client;
    client.setHost(a[1]);
    client.setPort(quint16(a[2].toUInt()));
    client.setUser(a[3]);
    client.setPassword(a[4]);
    client.setPassive(a[5] == QLatin1String("passive"));
    // BENCH_FTP_TLS_CA=FILE: TLS required, the server's certificate checked
    // against the authorities of FILE.
    if (qEnvironmentVariableIsSet("BENCH_FTP_TLS_CA"))
        client.setTls({TlsMode::Required, qEnvironmentVariable("BENCH_FTP_TLS_CA")});

    // Counted the way the transfer panel counts: from the progress signal.
    qint64 moved = 0;
    qint64 thisTransfer = 0;
    QObject::connect(&client, &FtpClient::workBegin, [&thisTransfer](qint64) { thisTransfer = 0; });
    QObject::connect(&client, &FtpClient::work, [&moved, &thisTransfer](qint64 soFar) {
        moved += soFar - thisTransfer;
        thisTransfer = soFar;
    });

    const long rssBefore = peakRssKb();
    QElapsedTimer clock;
    double transferred = 0;
    clock.start();
    try {
        client.connectToServer();
        client.setBinary();
        for (int i = 0; i < count; ++i) {
            if (upload)
                client.store(local, remote);
            else
                client.retrieve(remote, local, false);
        }
        transferred = clock.nsecsElapsed() / 1e9;
        client.quit();
    } catch (const FtpError& e) {
        std::fprintf(stderr, "transfer failed: %s\n", e.what());
        return 1;
    }
    const double quitSeconds = clock.nsecsElapsed() / 1e9 - transferred;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("bytes=%lld seconds=%.4f mb_per_s=%.1f quit_seconds=%.4f rss_before_kb=%ld rss_peak_kb=%ld "
                "cpu_seconds=%.4f\n",
                static_cast<long long>(moved), transferred, moved / transferred / 1e6, quitSeconds, rssBefore,
                peakRssKb(), cpuSeconds);
    return 0;
}
