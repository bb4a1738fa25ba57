#pragma once

#include "sender/channels/SmsLibrary.h"
#include "tests/support/ModemSimulator.h"

// The modem library loaded by a test, as the program binds it: also the
// functions that tell a pool's modems apart, as the program looks them up.
inline SmsLibrary windowLibrary(const LoadedSmsLibrary &library)
{
    SmsLibrary sms{library.connection,    library.send,     library.disconnection, library.lastError, library.status,
                   library.stopWaiting,   library.modems,   library.lastDevice,    library.devices,   library.describe,
                   library.lastReference, library.received, library.kept};
    sms.Sms_Modem = library.modem;
    sms.Sms_Hold = library.hold;
    sms.Sms_LastRefusal = library.lastRefusal;
    sms.Sms_LastDeviceNumber = library.lastDeviceNumber;
    return sms;
}
