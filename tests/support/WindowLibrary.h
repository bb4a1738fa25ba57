#pragma once

#include "sender/channels/SmsLibrary.h"
#include "tests/support/ModemSimulator.h"

// The modem library loaded by a test, as the program binds it.
inline SmsLibrary windowLibrary(const LoadedSmsLibrary &library)
{
    return SmsLibrary{library.connection,    library.send,     library.disconnection, library.lastError, library.status,
                      library.stopWaiting,   library.modems,   library.lastDevice,    library.devices,   library.describe,
                      library.lastReference, library.received, library.kept};
}
