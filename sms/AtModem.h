#pragma once

#include "sms/SerialPort.h"

#include <chrono>
#include <string>
#include <vector>

namespace sms {

// Speaks AT commands (3GPP TS 27.007, 27.005) over a serial line, with a
// bounded wait for every answer. Every command gets exactly one final
// result code; one that did not come in time is still owed, and is waited
// for and dropped before the next command, so that a late answer is never
// taken for the next command's.
class AtModem
{
public:
    enum class Outcome { Ok, Error, TimedOut };

    struct Reply
    {
        Outcome outcome = Outcome::TimedOut;
        std::vector<std::string> lines; // information lines before the final result
        std::string final;              // "OK", "ERROR", "+CMS ERROR: 500", ...
    };

    explicit AtModem(SerialPort &port) : m_port(port) {}

    // Sends the command line (CR added) and collects the answer.
    Reply command(const std::string &line, std::chrono::milliseconds wait);

    // Sends a command line whose answer is read by waitForPrompt.
    void startCommand(const std::string &line, std::chrono::milliseconds wait);

    // After "AT+CMGS=<n>": waits for the "> " prompt. Returns Ok on the
    // prompt, Error when the modem refused, TimedOut otherwise.
    Outcome waitForPrompt(std::chrono::milliseconds wait);

    // Writes raw bytes (the PDU and Ctrl-Z) and collects the final answer.
    Reply sendRaw(const std::string &bytes, std::chrono::milliseconds wait);

    // Brings a modem in an unknown state back to the command prompt:
    // ESC ends a half-finished send, what was buffered is dropped, then AT
    // is tried a few times. Returns true once the modem answers OK.
    bool resynchronise(std::chrono::milliseconds wait, int tries);

    // The last lines sent ("-> ") and received ("<- "), oldest first, one
    // per line, for the report of a failure.
    std::string transcript() const;
    void clearTranscript() { m_transcript.clear(); }

private:
    Reply collect(std::chrono::milliseconds wait, const std::string &echo);
    void settle(std::chrono::milliseconds wait);
    void dropPending();
    void send(const std::string &bytes);
    void note(const std::string &line);
    // The first line of the buffer, trimmed, taken off it; false when no
    // whole line has arrived yet.
    bool takeLine(std::string &line);

    SerialPort &m_port;
    std::string m_buffer;
    int m_owed = 0; // final result codes of timed-out commands still to come
    std::vector<std::string> m_transcript;
};

} // namespace sms
