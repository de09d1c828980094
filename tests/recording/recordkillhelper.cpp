// Records into the file named on the command line until it is killed, the
// way a program that dies mid-recording leaves its file.
#include "core/recording/recorder.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Recorder recorder;
    if (!recorder.start(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(recorder.errorString()));
        return 1;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    return app.exec();
}
