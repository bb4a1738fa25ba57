#pragma once

#include "sms/SerialPort.h"

#include <atomic>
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
    // prompt, Error when the modem refused (lastFinal() says how),
    // TimedOut otherwise.
    Outcome waitForPrompt(std::chrono::milliseconds wait);
    const std::string &lastFinal() const { return m_lastFinal; }

    // Writes raw bytes (the PDU and Ctrl-Z) and collects the final answer.
    Reply sendRaw(const std::string &bytes, std::chrono::milliseconds wait);
    // The same in two steps, for a caller that must know whether the bytes
    // left: writeRaw throws PortError when the line fails; awaitFinal then
    // collects the final answer.
    void writeRaw(const std::string &bytes);
    Reply awaitFinal(std::chrono::milliseconds wait);

    // A probe of a modem that stopped answering, which costs no wait: sends
    // "AT", and later tells whether an "OK" has arrived since (reading only
    // what is there). Throws PortError when the line is gone.
    void sendProbe();
    bool probeAnswered();

    // Unsolicited result codes that came since the last call, in order: a
    // message or report stored (+CMTI, +CDSI), or forwarded (+CMT, +CDS)
    // with the PDU line that follows it; a change of the network
    // registration (+CREG).
    struct Unsolicited
    {
        std::string line;
        std::string pdu; // +CMT and +CDS: the PDU, in hexadecimal
    };
    std::vector<Unsolicited> takeUnsolicited();
    // What the line holds now, read without a command and without a wait:
    // codes that came while nobody asked. Throws PortError when the line is
    // gone.
    void readPending();

    // Brings a modem in an unknown state back to the command prompt:
    // ESC ends a half-finished send, what was buffered is dropped, then AT
    // is tried a few times. Returns true once the modem answers OK.
    bool resynchronise(std::chrono::milliseconds wait, int tries);

    // While `flag` is set (it may be set from another thread), every wait
    // ends at once as timed out; null: waits run their course. Waits are
    // read in short slices while a flag is given.
    void setInterrupt(const std::atomic<bool> *flag) { m_interrupt = flag; }
    bool interrupted() const { return m_interrupt && m_interrupt->load(); }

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
    // A line that is an unsolicited code, or the PDU after one, is kept for
    // takeUnsolicited(): true then.
    bool keptUnsolicited(const std::string &line);
    // What arrives within `wait`, in slices short enough to notice the
    // interrupt; empty once interrupted.
    std::string readSome(std::chrono::milliseconds wait);
    // The first line of the buffer, trimmed, taken off it; false when no
    // whole line has arrived yet.
    bool takeLine(std::string &line);

    SerialPort &m_port;
    std::string m_buffer;
    int m_owed = 0; // final result codes of timed-out commands still to come
    std::string m_lastFinal;
    const std::atomic<bool> *m_interrupt = nullptr;
    std::vector<std::string> m_transcript;
    std::vector<Unsolicited> m_unsolicited;
    bool m_pduFollows = false;  // the last code was +CMT or +CDS
    std::string m_answerPrefix; // "+CREG:" while "AT+CREG?" is answered
};

} // namespace sms
