// Reads one key at the end of a large INI file of short "k=v" lines, as
// the show sequence reads each of its keys; prints the median time of a
// read in milliseconds and the peak memory of the process in KiB.
// Usage: ini_read_bench FILE RUNS

#include "platform/core/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_read_bench FILE RUNS\n");
        return 2;
    }
    const platform::IniFile ini(QString::fromLocal8Bit(argv[1]));
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (ini.readBytes("InitParams", "xlsfilePath").isEmpty()) {
            std::fprintf(stderr, "the key at the end of the file was not found\n");
            return 1;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.1f %ld\n", ms[ms.size() / 2], usage.ru_maxrss);
    return 0;
}
