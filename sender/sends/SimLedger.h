#pragma once

#include "sender/settings/SendLimits.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

// What each SIM handed to the network in the last 24 hours, by the time its
// outcome was known: the count its budgets are held to over any 60 minutes
// and any 24 hours. Filled from the journal when a run starts (so that it
// holds across runs, restarts and modems: a SIM is known by its IMSI) and
// then as each send ends. A send is counted from when it ended: never
// earlier than the network counted it.
class SimLedger
{
public:
    static constexpr qint64 kHourMs = 60LL * 60 * 1000;
    static constexpr qint64 kDayMs = 24 * kHourMs;

    void clear() { m_charges.clear(); }
    // One handover of `sim` at `at`.
    void add(const QString &sim, qint64 at);
    // Its handovers after `since`.
    int count(const QString &sim, qint64 since) const;
    // How many more it may hand over at `now`; 0 when none.
    int left(const QString &sim, qint64 now, const SendLimits &limits) const;
    // When it may hand one over again without any more sends: `now` while
    // it may; `byDay` tells which budget holds it longer.
    qint64 freesAt(const QString &sim, qint64 now, const SendLimits &limits, bool *byDay = nullptr) const;
    // Its handovers, oldest first (the last 24 hours and a little).
    const std::deque<qint64> &charges(const QString &sim) const;

private:
    QHash<QString, std::deque<qint64>> m_charges;
};
