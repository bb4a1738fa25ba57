#pragma once

#include "sender/sends/SimLedger.h"
#include "sender/settings/SendLimits.h"

#include <QString>

#include <vector>

// How many numbers of a modem run may be handed to the library now, and
// which modems may take them, so that no SIM goes over its budgets, sends
// outside the sending hours, or sends within its pause.
//
// Which modem of a pool takes a send is the library's choice, and a send
// whose modem went away before the handover goes to another one: so every
// send in flight may end on any modem that takes sends. A modem takes sends
// only while its SIM could afford every send in flight at once: with F
// sends in flight, one more goes out only while at least F+1 modems have a
// budget of F+1 or more, and only those take sends; the others are held.
// Without a way to hold a modem, every modem must afford them.
class RunPacer
{
public:
    // One modem of the port (without the library telling them apart, the
    // port's lanes, all one SIM).
    struct Device
    {
        QString sim;
        qint64 setAsideUntil = 0; // the network barred its SIM: nothing until then
        qint64 pauseUntil = 0;    // the SIM's pause after its last send
    };
    // Why nothing may go now.
    enum class Why {
        None,
        HourBudget, // every SIM reached its budget of the hour
        DayBudget,  // of the day
        Hours,      // outside the sending hours
        SetAside,   // the network bars the SIMs
        Pause,      // every SIM pauses
    };
    struct Plan
    {
        int deal = 0;            // numbers that may go now
        std::vector<bool> takes; // per device: may take a send now
        std::vector<int> budget; // per device: what its SIM may still hand over
        // Nothing may go now: why, and when something may go again (the
        // sending hours taken into account).
        Why why = Why::None;
        qint64 until = 0;
        // When a device that takes nothing now may take sends again (0:
        // none will by itself): the plan is made again then.
        qint64 nextLook = 0;
    };

    // `inFlight` sends are under way, `freeLanes` lanes could take one more
    // each; `steers`: the library can keep a device from taking sends.
    static Plan plan(qint64 now, const SendLimits &limits, const SimLedger &ledger, const std::vector<Device> &devices,
                     int inFlight, int freeLanes, bool steers);
};
