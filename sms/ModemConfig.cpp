/*
 * Builds the configuration of a port number from "sms.ini": its candidate devices, its waits and
 * whether reports are requested. modemConfigFor reads the file anew at each call, and forDevice
 * narrows a copy of the result to one device. A time that is malformed or out of range falls back
 * to the ModemConfig default, while a negative port or one without a device throws.
 */
#include "sms/ModemConfig.h"

#include "sms/LibraryFiles.h"
#include "sms/Text.h"

#include <stdexcept>

namespace sms {
namespace {

std::string defaultDevice(int port)
{
#if defined(_WIN32)
    // Port 0 has no default here, so it needs an entry in the Ports section.
    if (port >= 1)
        return "COM" + std::to_string(port);
    return std::string();
#else
    if (port == 0)
        return "/dev/ircomm0";
    // Ports count from 1 and these devices from 0: port 1 is "/dev/ttyS0".
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

// A number of seconds as the INI file writes it ("5", "0.5"), whatever the
// locale's decimal sign; -1 for anything else.
double parseSeconds(const std::string &text)
{
    double value = 0;
    double scale = 0; // 0 before the point, then 0.1, 0.01, ... after it
    bool digits = false;
    for (const char c : trimmed(text)) {
        // A second point finds scale already set, fails the digit test below and gives -1.
        if (c == '.' && scale == 0) {
            scale = 1;
            continue;
        }
        if (c < '0' || c > '9')
            return -1;
        digits = true;
        if (scale == 0) {
            value = value * 10 + (c - '0');
        } else {
            // For "0.25", scale becomes 0.1 and adds 0.2, then 0.01 and adds 0.05.
            scale /= 10;
            value += (c - '0') * scale;
        }
    }
    // An empty text or a lone "." has no digit and gives -1.
    return digits ? value : -1;
}

std::chrono::milliseconds seconds(const std::string &ini, const char *key, std::chrono::milliseconds fallback)
{
    const double value = parseSeconds(readProfileString(ini, "Timeouts", key));
    // Zero is refused along with the -1 of a missing or malformed value; "0.5" becomes 500 ms.
    if (value <= 0 || value > 600)
        return fallback;
    return std::chrono::milliseconds(static_cast<long long>(value * 1000));
}

// A day at most: a modem that is not back by then will not come back by
// itself.
constexpr double kMaxReconnectSeconds = 24 * 60 * 60;

std::chrono::milliseconds reconnectSeconds(const std::string &ini, std::chrono::milliseconds fallback)
{
    const double value = parseSeconds(readProfileString(ini, "Timeouts", "ReconnectSeconds"));
    // Unlike in seconds(), 0 is accepted here.
    if (value < 0 || value > kMaxReconnectSeconds)
        return fallback;
    return std::chrono::milliseconds(static_cast<long long>(value * 1000));
}

} // namespace

ModemConfig modemConfigFor(int port)
{
    if (port < 0)
        throw std::runtime_error("端口号 " + std::to_string(port) + " 无效");
    const std::string ini = libraryFolder() + "sms.ini";
    ModemConfig config;
    const std::string value = readProfileString(ini, "Ports", std::to_string(port));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(';', start);
        const std::string device = trimmed(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Empty parts are skipped: "COM3; ;COM5" gives two devices, in the order written.
        if (!device.empty())
            config.devices.push_back(device);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (config.devices.empty() && !defaultDevice(port).empty())
        config.devices.push_back(defaultDevice(port));
    if (config.devices.empty())
        throw std::runtime_error("端口号 " + std::to_string(port) + " 没有对应的设备");
    config.device = config.devices.front();
    config.command = seconds(ini, "CommandSeconds", config.command);
    config.send = seconds(ini, "SendSeconds", config.send);
    config.reconnect = reconnectSeconds(ini, config.reconnect);
    // A missing key reads as empty, which is not "0", so reports are requested unless the file
    // turns them off.
    config.requestReports = trimmed(readProfileString(ini, "Reports", "Request")) != "0";
    return config;
}

ModemConfig forDevice(const ModemConfig &config, const std::string &device)
{
    ModemConfig one = config;
    one.device = device;
    // The list is replaced too, so that it agrees with device.
    one.devices = {device};
    return one;
}

} // namespace sms
