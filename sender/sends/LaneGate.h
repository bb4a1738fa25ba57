#pragma once

#include "sender/channels/ModemLink.h"
#include "sender/channels/SmsLibrary.h"

#include <memory>
#include <vector>

// How a modem run keeps a modem of the pool from taking sends: its SIM has
// no budget left, pauses, is barred, or could not afford every send in
// flight (RunPacer). The library's holds (Sms_Hold) do it. Its bound on
// each device's count (Sms_Allow) is not used: that count includes sends
// the network never counted (a modem's own refusal, +CMS ERROR 300 and
// up), so a bound set from the budgets would shrink for the rest of the
// connection, and hold a modem whose SIM may still send; the rule above
// keeps every SIM within its budgets without it.
class LaneGate
{
public:
    virtual ~LaneGate() = default;
    // Whether it can keep a device from taking sends; without, any device
    // of the port may take any send.
    virtual bool steers() const = 0;
    // For each device of `devices`, in that order: whether it may take
    // sends now, and what its SIM may still hand over.
    virtual void set(const QList<ModemLink::Device> &devices, const std::vector<bool> &takes, const std::vector<int> &budget) = 0;
    // No run: every device takes sends as before.
    virtual void release() = 0;

    // The library's holds where it has them (and tells its devices apart);
    // else a gate that steers nothing.
    static std::unique_ptr<LaneGate> of(const SmsLibrary &sms);
};
