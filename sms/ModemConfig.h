#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace sms {

// Where a port number leads and how long the modem may take, from
// "sms.ini" beside the library:
//   [Ports]     1=/dev/ttyUSB0      (port number = device)
//               2=/dev/ttyUSB0;/dev/ttyUSB2;/dev/ttyUSB4   (a pool of modems;
//               ";" since Windows port names may hold commas)
//   [Timeouts]  CommandSeconds=5    SendSeconds=60    ReconnectSeconds=600
//   [Reports]   Request=1           (0: no status reports are asked for)
struct ModemConfig
{
    std::string device;               // UTF-8: the first, or only, device
    std::vector<std::string> devices; // every device of the port, in order
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds send{60000};
    // How long a send waits for a modem that went away to come back; 0:
    // not at all, the send fails at once.
    std::chrono::milliseconds reconnect{600000};
    // Each submit asks the network for a status report.
    bool requestReports = true;
    // How often an idle modem is asked for its signal and registration
    // (AT+CSQ, AT+CREG?), and one whose registration is lost whether it is
    // back. Not in sms.ini: the tests shorten them.
    std::chrono::milliseconds healthEvery{60000};
    std::chrono::milliseconds unregisteredEvery{10000};
};

// Throws std::runtime_error for a port number that leads nowhere.
ModemConfig modemConfigFor(int port);

// The same settings for one device of the port.
ModemConfig forDevice(const ModemConfig &config, const std::string &device);

} // namespace sms
