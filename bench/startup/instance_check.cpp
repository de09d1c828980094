// The single-instance check's look at the user's processes
// (platform::userExecutables), timed on its own: prints the median and the
// spread of RUNS calls in microseconds, the first call's (the one a start
// pays), and how many executables it found.
#include "core/platform/platform.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    std::vector<double> us;
    qsizetype found = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto list = platform::userExecutables();
        const auto t1 = std::chrono::steady_clock::now();
        found = list ? list->size() : -1;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const double first = us.front();
    std::sort(us.begin(), us.end());
    std::printf("%.0f %.0f %.0f %.0f %lld\n", us[us.size() / 2], us.front(), us.back(), first,
                static_cast<long long>(found));
    return 0;
}
