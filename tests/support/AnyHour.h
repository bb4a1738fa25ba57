#pragma once

#include "sender/settings/SendLimits.h"

// The tests run at any hour, CI's clock whatever it says: where msm.ini
// names no limits, a test's window sends always, within budgets no test
// reaches. A test of the limits sets them in its msm.ini.
inline void sendAtAnyHour()
{
    static const SendLimits always = SendLimits::unlimited();
    setLimitDefaultsForTesting(&always);
}
