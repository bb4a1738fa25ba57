// The send record's cost per number, as a modem run's lane pays it: the
// number journaled as sending (a synced commit), then its outcome (a synced
// commit) and its line in the send log (a synced write), each a request to
// the record's thread that the lane waits for. Prints the median
// milliseconds per number of COUNT numbers, recorded in FOLDER.
// Usage: journal_bench FOLDER COUNT

#include "sender/record/SendRecordThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_bench FOLDER COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    SendRecordThread record(QString::fromLocal8Bit(argv[1]));
    const SendRecord::Run run = record.wait([&numbers](SendRecord &r) {
        r.open();
        return r.startRun(kModemChannel, QStringLiteral("会员日全场八折"), numbers);
    });
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        record.wait([&](SendRecord &r) { r.sending(run, i); });
        record.wait([&](SendRecord &r) { r.outcome(run, i, SendOutcome::sent()); });
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    record.wait([&](SendRecord &r) { r.finish(run); });
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    return 0;
}
