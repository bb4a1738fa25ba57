// Converts a JPEG file into a BMP file as Vindle's pickers do and prints the
// median time of a conversion in milliseconds and the process's peak
// memory in KiB.
// Usage: jpeg_bmp_bench JPEG BMP RUNS

#include "platform/core/Failure.h"
#include "platform/pictures/PictureFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: jpeg_bmp_bench JPEG BMP RUNS\n");
        return 2;
    }
    std::vector<double> ms;
    try {
        for (int i = 0; i < std::max(1, std::atoi(argv[3])); ++i) {
            QElapsedTimer timer;
            timer.start();
            platform::pictures::convertJpegToBmp(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.1f %ld\n", ms[ms.size() / 2], usage.ru_maxrss);
    return 0;
}
