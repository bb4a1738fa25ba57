#pragma once

#include "sms/SerialPort.h"

#include <QByteArrayList>

#include <chrono>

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
        QByteArrayList lines; // information lines before the final result
        QByteArray final;     // "OK", "ERROR", "+CMS ERROR: 500", ...
    };

    explicit AtModem(SerialPort &port) : m_port(port) {}

    // Sends the command line (CR added) and collects the answer.
    Reply command(const QByteArray &line, std::chrono::milliseconds wait);

    // Sends a command line whose answer is read by waitForPrompt.
    void startCommand(const QByteArray &line, std::chrono::milliseconds wait);

    // After "AT+CMGS=<n>": waits for the "> " prompt. Returns Ok on the
    // prompt, Error when the modem refused, TimedOut otherwise.
    Outcome waitForPrompt(std::chrono::milliseconds wait);

    // Writes raw bytes (the PDU and Ctrl-Z) and collects the final answer.
    Reply sendRaw(const QByteArray &bytes, std::chrono::milliseconds wait);

    // Brings a modem in an unknown state back to the command prompt:
    // ESC ends a half-finished send, what was buffered is dropped, then AT
    // is tried a few times. Returns true once the modem answers OK.
    bool resynchronise(std::chrono::milliseconds wait, int tries);

    // The last lines sent ("-> ") and received ("<- "), oldest first, for
    // the report of a failure.
    QByteArray transcript() const { return m_transcript.join('\n'); }
    void clearTranscript() { m_transcript.clear(); }

private:
    Reply collect(std::chrono::milliseconds wait, const QByteArray &echo);
    void settle(std::chrono::milliseconds wait);
    void dropPending();
    void send(const QByteArray &bytes);
    void note(const QByteArray &line);

    SerialPort &m_port;
    QByteArray m_buffer;
    int m_owed = 0; // final result codes of timed-out commands still to come
    QByteArrayList m_transcript;
};

} // namespace sms
