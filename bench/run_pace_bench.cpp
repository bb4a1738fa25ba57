// A modem run kept within each SIM's budgets and the sending hours, on the
// simulated week: the send controller over a pool of 8 fake modems (one SIM
// each, 8 modems at 4 s a send: the pool's clock counts their sends one
// after another, 0.5 s each), with the defaults (180 an hour, 900 a day,
// 08:00-21:00, no pause), from Monday 4 January 2027 08:00 on a simulated
// clock that jumps over the waits. The journal is real (in $TMPDIR).
//
// For each COUNT, one line:
//   run COUNT MS MS_PER_NUMBER END_DAY END_HH:MM PEAK_HOUR PEAK_DAY SENT WAITS
// the real time from the press to the summary, per number (the plan, the
// holds, the dealing, the record's writes, the fake modems), when the last
// number went (day of January), the most any SIM handed over in any 60
// minutes and 24 hours, from the journal, the numbers sent, and how often
// the run waited (no SIM could send).
// For the largest COUNT, the estimate the tab shows ("预计 … 发完"), taken
// at the start and as the run goes, against the simulated end:
//   estimate DONE_PERCENT AT_DAY AT_HH:MM ERROR_MINUTES ERROR_PERCENT_OF_WHAT_WAS_LEFT
// ("-" for the error where the tab shows no estimate: the run ends within
// the hours open then).
// Then the two calls a run makes for it, on a week's ledger (8 SIMs, each
// with its 900 of the last day): the plan, in microseconds a call, and the
// estimate of 21,667 numbers left, in milliseconds a call:
//   plan US
//   estimate-call MS
// Usage: run_pace_bench COUNT...
#include "sender/sends/RunEstimate.h"
#include "sender/sends/RunPacer.h"
#include "sender/sends/SimLedger.h"
#include "tests/support/PoolRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSims = 8;
const QDateTime kStart(QDate(2027, 1, 4), QTime(8, 0));

QStringList mobiles(int count)
{
    QStringList numbers;
    numbers.reserve(count);
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    return numbers;
}

QString moment(qint64 at)
{
    return QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("d HH:mm"));
}

struct Sample
{
    int percent = 0;
    qint64 at = 0;
    std::optional<qint64> end;
};

// One run of `count` numbers; the samples of its estimate when `sample`.
bool run(int count, bool sample)
{
    PoolRun r(kStart, kSims, SendLimits());
    const QStringList numbers = mobiles(count);
    const std::vector<int> percents{0, 10, 25, 50, 75, 90};
    std::vector<Sample> samples;
    int waits = 0;
    bool waiting = false;
    QElapsedTimer timer;
    timer.start();
    if (const QString refused = r.send(numbers); !refused.isEmpty()) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(refused));
        return false;
    }
    const bool ended = r.drive(
        [&] {
            waits += r.waiting() && !waiting;
            waiting = r.waiting();
            if (sample && samples.size() < percents.size()) {
                // The progress is asked only once enough sends have ended
                // (the fake modems' count is cheap to read): the sampling
                // adds next to nothing to the time.
                const int percent = percents[samples.size()];
                std::size_t ended = 0;
                {
                    std::lock_guard<std::mutex> lock(r.pool.mutex);
                    ended = r.pool.sends.size();
                }
                if (ended * 100 >= static_cast<std::size_t>(percent) * static_cast<std::size_t>(count)) {
                    const SendController::Progress p = r.sends->progress();
                    // Once the run has begun (its numbers counted).
                    if (p.count > 0 && p.done * 100 >= static_cast<qsizetype>(percent) * p.count)
                        samples.push_back(Sample{percent, p.now, p.end});
                }
            }
            return !r.sends->busy();
        },
        30 * 60 * 1000);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!ended) {
        std::fprintf(stderr, "run of %d did not end in 30 minutes\n", count);
        return false;
    }
    qint64 last = 0;
    int sent = 0;
    for (const FakeModemPool::Send &send : r.pool.sends) {
        if (send.sent) {
            last = qMax(last, send.at);
            ++sent;
        }
    }
    const PoolRun::Peaks peaks = r.peaks();
    std::printf("run %d %.0f %.4f %s %d %d %d %d\n", count, ms, ms / count, qPrintable(moment(last)), peaks.hour, peaks.day, sent,
                waits);
    for (const Sample &s : samples) {
        if (!s.end) {
            std::printf("estimate %d %s - -\n", s.percent, qPrintable(moment(s.at)));
            continue;
        }
        const double error = static_cast<double>(*s.end - last) / 60000.0;
        const double share = 100.0 * static_cast<double>(*s.end - last) / static_cast<double>(qMax<qint64>(1, last - s.at));
        std::printf("estimate %d %s %.1f %.2f\n", s.percent, qPrintable(moment(s.at)), error, share);
    }
    return sent == count;
}

// The plan and the estimate on a ledger as the week's runs leave it: each
// SIM with a day's budget spent evenly over the last 24 hours.
void calls()
{
    const SendLimits limits;
    const qint64 now = QDateTime(QDate(2027, 1, 6), QTime(10, 0)).toMSecsSinceEpoch();
    SimLedger ledger;
    std::vector<RunPacer::Device> devices;
    QStringList sims;
    for (int s = 0; s < kSims; ++s) {
        RunPacer::Device device;
        device.sim = QStringLiteral("46000%1").arg(1000000000 + s);
        for (int i = 0; i < limits.perSimDay - 1; ++i)
            ledger.add(device.sim, now - SimLedger::kDayMs + 1 + i * (SimLedger::kDayMs / limits.perSimDay));
        devices.push_back(device);
        sims << device.sim;
    }
    constexpr int kPlans = 20000;
    int dealt = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPlans; ++i)
        dealt += RunPacer::plan(now + i, limits, ledger, devices, i % kSims, kSims - i % kSims, true).deal;
    std::printf("plan %.2f\n", static_cast<double>(timer.nsecsElapsed()) / 1e3 / kPlans);
    constexpr int kEstimates = 20;
    qint64 ends = 0;
    timer.restart();
    for (int i = 0; i < kEstimates; ++i)
        ends += RunEstimate::end(RunEstimate::Input{now, 21667, sims, 4.0, 0}, limits, ledger).value_or(0);
    std::printf("estimate-call %.2f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6 / kEstimates);
    // Kept, so that the calls are not left out.
    if (dealt < 0 || ends < 0)
        std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_pace_bench COUNT...\n");
        return 2;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    const int largest = *std::max_element(counts.begin(), counts.end());
    bool good = true;
    for (const int count : counts)
        good = run(count, count == largest) && good;
    calls();
    return good ? 0 : 1;
}
