#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace sms {

// Why the line failed, in UTF-8.
class PortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A serial line held exclusively: no other program writes to it while open.
class SerialPort
{
public:
    virtual ~SerialPort() = default;

    // Opens the device (a path, or a port name such as "COM3", in UTF-8) at
    // the baud rate, 8N1, raw, no flow control. Throws PortError when it is
    // missing, in use or cannot be set up.
    virtual void open(const std::string &device, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes all bytes or throws PortError.
    virtual void write(const std::string &bytes) = 0;
    // What arrives within `wait` (returns as soon as anything arrived);
    // empty when nothing did. Throws PortError when the line is gone.
    virtual std::string read(std::chrono::milliseconds wait) = 0;
    // Drops whatever the line had buffered.
    virtual void discardInput() = 0;
};

std::unique_ptr<SerialPort> createSerialPort();

} // namespace sms
