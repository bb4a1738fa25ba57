#pragma once

#include <chrono>
#include <string>

namespace sms {

// Where a port number leads and how long the modem may take, from
// "sms.ini" beside the library:
//   [Ports]     1=/dev/ttyUSB0      (port number = device)
//   [Timeouts]  CommandSeconds=5    SendSeconds=60    ReconnectSeconds=600
struct ModemConfig
{
    std::string device; // UTF-8
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds send{60000};
    // How long a send waits for a modem that went away to come back; 0:
    // not at all, the send fails at once.
    std::chrono::milliseconds reconnect{600000};
};

// Throws std::runtime_error for a port number that leads nowhere.
ModemConfig modemConfigFor(int port);

} // namespace sms
