#pragma once

#include "sender/channels/ModemLink.h"
#include "sender/channels/SmsLibrary.h"

#include <memory>
#include <vector>

// How a modem run keeps a modem of the pool from taking sends: its SIM has
// no budget left, pauses, is barred, or could not afford every send in
// flight (RunPacer). The library's holds (Sms_Hold) do it; a library that
// counted each device's handovers down from an allowance would be given
// the budgets instead, behind the same two calls.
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
