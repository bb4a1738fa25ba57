// Imports the marked members of a workbook as Ostrel does at start and
// prints the median time of an import in milliseconds, how far the import
// raised the process's peak memory in KiB (the process's own start-up
// excluded), the process's whole peak in KiB, and the number of members.
// Usage: member_import_bench FILE RUNS

#include "platform/core/Failure.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: member_import_bench FILE RUNS\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> ms;
    QString numbers;
    const bool peakReset = resetPeakMemory();
    const long before = peakMemoryKiB();
    try {
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            LoadMemberNumbers(true, path, numbers);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    const long peak = peakMemoryKiB();
    std::printf("%.1f %ld %ld %lld\n", ms[ms.size() / 2], peakReset ? peak - before : -1, peak,
                static_cast<long long>(numbers.isEmpty() ? 0 : numbers.count(QLatin1Char(',')) + 1));
    return 0;
}
