#include "sender/sends/RunPacer.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace {

using Why = RunPacer::Why;

qint64 nextOpening(const SendLimits &limits, qint64 at)
{
    return limits.nextOpening(QDateTime::fromMSecsSinceEpoch(at)).toMSecsSinceEpoch();
}

} // namespace

RunPacer::Plan RunPacer::plan(qint64 now, const SendLimits &limits, const SimLedger &ledger, const std::vector<Device> &devices,
                              int inFlight, int freeLanes, bool steers)
{
    Plan plan;
    const std::size_t count = devices.size();
    plan.takes.assign(count, false);
    plan.budget.assign(count, 0);
    const bool open = limits.hoursOpenAt(QDateTime::fromMSecsSinceEpoch(now));
    std::vector<int> usable(count, 0); // what each may take now
    std::vector<qint64> availableAt(count, now);
    std::vector<Why> blockedBy(count, Why::None);
    for (std::size_t d = 0; d < count; ++d) {
        const Device &device = devices[d];
        plan.budget[d] = ledger.left(device.sim, now, limits);
        qint64 at = now;
        Why why = Why::None;
        if (device.setAsideUntil > now) {
            at = device.setAsideUntil;
            why = Why::SetAside;
        }
        if (plan.budget[d] == 0) {
            bool byDay = false;
            const qint64 frees = ledger.freesAt(device.sim, now, limits, &byDay);
            if (frees > at) {
                at = frees;
                if (why == Why::None)
                    why = byDay ? Why::DayBudget : Why::HourBudget;
            }
        }
        if (device.pauseUntil > now && why == Why::None) {
            at = qMax(at, device.pauseUntil);
            why = Why::Pause;
        }
        if (!open)
            why = Why::Hours;
        // The first moment inside the sending hours.
        at = nextOpening(limits, at);
        availableAt[d] = at;
        blockedBy[d] = why;
        usable[d] = why == Why::None ? plan.budget[d] : 0;
    }

    // The most sends that may be in flight at once: x, with x devices of a
    // budget of x or more (each could take every one of them).
    const int most = qMin(static_cast<int>(count), inFlight + qMax(0, freeLanes));
    int inAll = inFlight;
    if (steers) {
        std::vector<int> sorted = usable;
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        for (int x = inFlight + 1; x <= most; ++x) {
            if (sorted[static_cast<std::size_t>(x - 1)] < x)
                break;
            inAll = x;
        }
        const int floor = qMax(1, inAll);
        for (std::size_t d = 0; d < count; ++d)
            plan.takes[d] = usable[d] >= floor;
    } else {
        // Any device may take any send: each must afford them all.
        const int least = count == 0 ? 0 : *std::min_element(usable.begin(), usable.end());
        inAll = qMax(inFlight, qMin(least, most));
        plan.takes.assign(count, true);
    }
    plan.deal = inAll - inFlight;

    // When a device that takes nothing may take again.
    for (std::size_t d = 0; d < count; ++d) {
        if (blockedBy[d] != Why::None && availableAt[d] > now)
            plan.nextLook = plan.nextLook == 0 ? availableAt[d] : qMin(plan.nextLook, availableAt[d]);
    }
    if (plan.deal == 0 && inFlight == 0 && count > 0) {
        // Why nothing goes: the device that may take again first says;
        // without holds, every device must, so the last one says.
        std::size_t which = 0;
        for (std::size_t d = 1; d < count; ++d) {
            if (steers ? availableAt[d] < availableAt[which] : availableAt[d] > availableAt[which])
                which = d;
        }
        plan.why = blockedBy[which];
        plan.until = availableAt[which];
    }
    return plan;
}
