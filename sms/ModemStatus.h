#pragma once

#include "sms/sms.h"

#include <atomic>
#include <chrono>

namespace sms {

// Where a modem stands, as Sms_Status reports it.
enum ModemState : int {
    kReady = SMS_MODEM_READY,     // answering, or not yet known otherwise
    kWaiting = SMS_MODEM_WAITING, // went away during a send, which waits for it to come back
    kGone = SMS_MODEM_GONE,       // not back in time: sends fail at once until it is
};

// A modem's (or a pool's) state and since when it has been away: written
// by the thread that sends, read from any.
class ModemStatus
{
public:
    ModemState state() const { return static_cast<ModemState>(m_state.load()); }

    void enter(ModemState state)
    {
        if (state == kReady)
            m_awaySince = 0;
        else if (m_awaySince.load() == 0)
            m_awaySince = nowMs();
        m_state = state;
    }

    // Seconds since it went away, while waiting or gone; else 0.
    int secondsAway() const
    {
        const long long since = m_awaySince.load();
        return since == 0 ? 0 : static_cast<int>((nowMs() - since) / 1000);
    }

private:
    static long long nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<int> m_state{kReady};
    std::atomic<long long> m_awaySince{0};
};

} // namespace sms
