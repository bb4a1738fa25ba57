#include "sender/sends/RunEstimate.h"

#include <QDateTime>
#include <QHash>

#include <array>
#include <vector>

namespace {

constexpr qint64 kStepMs = 5 * 60 * 1000;
constexpr int kHourSteps = static_cast<int>(SimLedger::kHourMs / kStepMs);
constexpr int kDaySteps = static_cast<int>(SimLedger::kDayMs / kStepMs);
constexpr qint64 kMostSteps = 366LL * kDaySteps;

struct Sim
{
    double devices = 0;
    std::array<double, kDaySteps> sent{}; // by step, in a ring of a day
    double hour = 0;                      // sent in the last hour's steps
    double day = 0;                       // and the day's
};

} // namespace

std::optional<qint64> RunEstimate::end(const Input &input, const SendLimits &limits, const SimLedger &ledger)
{
    if (input.left <= 0)
        return input.now;
    QHash<QString, int> index;
    std::vector<Sim> sims;
    for (const QString &sim : input.sims) {
        auto found = index.constFind(sim);
        if (found == index.constEnd()) {
            found = index.insert(sim, static_cast<int>(sims.size()));
            sims.emplace_back();
        }
        sims[static_cast<std::size_t>(*found)].devices += 1;
    }
    if (sims.empty())
        return std::nullopt;
    const qint64 first = input.now / kStepMs;
    // What each SIM handed over in the last day, by step.
    for (auto it = index.constBegin(); it != index.constEnd(); ++it) {
        Sim &sim = sims[static_cast<std::size_t>(it.value())];
        for (const qint64 at : ledger.charges(it.key())) {
            const qint64 step = at / kStepMs;
            if (step <= first - kDaySteps || step > first)
                continue;
            sim.sent[static_cast<std::size_t>(step % kDaySteps)] += 1;
            sim.day += 1;
            if (step > first - kHourSteps)
                sim.hour += 1;
        }
    }
    const double perSecond = 1.0 / qMax(0.001, input.secondsPerSend + input.pauseSeconds);
    double left = static_cast<double>(input.left);
    std::vector<double> each(sims.size(), 0);
    for (qint64 step = first; step < first + kMostSteps; ++step) {
        if (step > first) {
            // The step an hour back leaves the hour; the one a day back the day.
            for (Sim &sim : sims) {
                sim.hour -= sim.sent[static_cast<std::size_t>((step - kHourSteps) % kDaySteps)];
                double &dayOld = sim.sent[static_cast<std::size_t>(step % kDaySteps)];
                sim.day -= dayOld;
                dayOld = 0;
            }
        }
        const qint64 start = qMax(input.now, step * kStepMs);
        const double seconds = static_cast<double>((step + 1) * kStepMs - start) / 1000.0;
        if (!limits.hoursOpenAt(QDateTime::fromMSecsSinceEpoch(start)))
            continue;
        double inStep = 0;
        for (std::size_t i = 0; i < sims.size(); ++i) {
            const Sim &sim = sims[i];
            each[i] = qMax(
                0.0, qMin(sim.devices * perSecond * seconds, qMin(limits.perSimHour - sim.hour, limits.perSimDay - sim.day)));
            inStep += each[i];
        }
        if (inStep >= left && inStep > 0)
            return start + static_cast<qint64>(seconds * 1000 * (left / inStep));
        left -= inStep;
        for (std::size_t i = 0; i < sims.size(); ++i) {
            sims[i].sent[static_cast<std::size_t>(step % kDaySteps)] += each[i];
            sims[i].hour += each[i];
            sims[i].day += each[i];
        }
    }
    return std::nullopt;
}
