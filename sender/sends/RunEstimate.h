#pragma once

#include "sender/sends/SimLedger.h"
#include "sender/settings/SendLimits.h"

#include <QStringList>

#include <optional>

// When a modem run will be done: its numbers left, sent at the pace
// measured so far and the pause, by each SIM within its budgets (from what
// it handed over in the last 24 hours on) and inside the sending hours.
// Time is taken in steps of five minutes, so the cost is that of the days
// the run takes, not of its numbers.
namespace RunEstimate {

struct Input
{
    qint64 now = 0;
    qint64 left = 0;           // numbers still to send
    QStringList sims;          // the SIM of each modem that takes sends (a SIM twice: two modems)
    double secondsPerSend = 5; // one modem's, measured
    double pauseSeconds = 0;   // the mean pause
};

// The moment the last number goes; nullopt when it never would (no SIM,
// or more than a year).
std::optional<qint64> end(const Input &input, const SendLimits &limits, const SimLedger &ledger);

} // namespace RunEstimate
