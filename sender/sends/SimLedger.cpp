#include "sender/sends/SimLedger.h"

#include <algorithm>

namespace {

const std::deque<qint64> kNone;

// The k-th (0-based) handover after `since`, plus the window: when it leaves.
qint64 leavesAt(const std::deque<qint64> &charges, qint64 since, qsizetype k, qint64 window)
{
    const auto first = std::upper_bound(charges.begin(), charges.end(), since);
    return *(first + k) + window;
}

} // namespace

void SimLedger::add(const QString &sim, qint64 at)
{
    std::deque<qint64> &charges = m_charges[sim];
    // Lanes end their sends in any order: kept sorted, mostly by appending.
    charges.insert(std::upper_bound(charges.begin(), charges.end(), at), at);
    while (!charges.empty() && charges.front() <= charges.back() - kDayMs)
        charges.pop_front();
}

int SimLedger::count(const QString &sim, qint64 since) const
{
    const std::deque<qint64> &c = charges(sim);
    return static_cast<int>(c.end() - std::upper_bound(c.begin(), c.end(), since));
}

int SimLedger::left(const QString &sim, qint64 now, const SendLimits &limits) const
{
    const int hour = limits.perSimHour - count(sim, now - kHourMs);
    const int day = limits.perSimDay - count(sim, now - kDayMs);
    return qMax(0, qMin(hour, day));
}

qint64 SimLedger::freesAt(const QString &sim, qint64 now, const SendLimits &limits, bool *byDay) const
{
    const std::deque<qint64> &c = charges(sim);
    const int inHour = count(sim, now - kHourMs);
    const int inDay = count(sim, now - kDayMs);
    const qint64 hourFree = inHour < limits.perSimHour ? now : leavesAt(c, now - kHourMs, inHour - limits.perSimHour, kHourMs);
    const qint64 dayFree = inDay < limits.perSimDay ? now : leavesAt(c, now - kDayMs, inDay - limits.perSimDay, kDayMs);
    if (byDay)
        *byDay = dayFree > hourFree;
    return qMax(hourFree, dayFree);
}

const std::deque<qint64> &SimLedger::charges(const QString &sim) const
{
    const auto found = m_charges.constFind(sim);
    return found == m_charges.constEnd() ? kNone : *found;
}
