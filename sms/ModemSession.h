#pragma once

#include "sms/AtModem.h"
#include "sms/ModemConfig.h"
#include "sms/ModemStatus.h"
#include "sms/SerialPort.h"
#include "sms/SmsPdu.h"
#include "sms/sms.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace sms {

// What one send came to, as Sms_Send returns it.
enum SendResult : int {
    kSent = SMS_SENT,
    kNotSent = SMS_NOT_SENT,           // refused by the modem or the network, or the modem is gone
    kMaybeSent = SMS_MAYBE_SENT,       // handed over and never confirmed: may be on its way
    kUnsendable = SMS_UNSENDABLE,      // a number or text that cannot be sent
    kNotConnected = SMS_NOT_CONNECTED, // no connection open
    kStopped = SMS_STOPPED,            // a wait for the modem was stopped; not sent
    // Within the library only: the modem went away before the message was
    // handed over, and the caller said not to wait (another modem may take
    // the number).
    kLostBeforeHandover = -100,
};

// One modem on one device: the connect sequence, and sends that ride out a
// modem that goes away. A modem that vanishes, fails a read or a write, or
// stops answering before a message is handed over is waited for (the
// device reopened once it exists again, the line resynchronised, the
// connect sequence repeated) for at most the configured reconnect time,
// and the same number is then sent. Once the message's last byte is
// written, it is never written again: a missing confirmation makes the
// outcome unknown. A modem that is not back in time costs that one wait:
// later sends fail at once until it answers again.
//
// One thread at a time calls connect() and send(); state() and the stop
// flag may be used from any thread.
class ModemSession
{
public:
    ModemSession(ModemConfig config, int baud);
    ~ModemSession();
    ModemSession(const ModemSession &) = delete;
    ModemSession &operator=(const ModemSession &) = delete;

    // Opens the device and readies the modem; false with reason() when the
    // modem cannot be reached or is not ready (the port is closed again).
    bool connect();
    // The modem's manufacturer and model, once connected (UTF-8).
    const std::string &chip() const { return m_chip; }

    // Sends one message. `to` names the number in messages (UTF-8). While
    // `stop` is set, a wait for the modem ends at once (kStopped). Without
    // `mayWait`, a modem that went away is not waited for: the send returns
    // kLostBeforeHandover, the message not handed over.
    SendResult send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait = true);

    // For a modem that went away, without a wait: true once it answers
    // again (see cameBack), readied.
    bool answersAgain() { return cameBack(); }
    // One try to bring a modem that went away back: its device opened
    // again and the connect sequence repeated. True when it is back.
    bool tryComeBack(const std::atomic<bool> &stop);

    void close();

    ModemState state() const { return m_status.state(); }
    // Seconds since the modem went away, while waiting or gone.
    int secondsAway() const { return m_status.secondsAway(); }
    int reconnectSeconds() const;
    const std::string &device() const { return m_config.device; }

    // Why the last call failed (UTF-8); empty when it did not.
    const std::string &reason() const { return m_reason; }
    // The AT exchange behind the last failure, for the report.
    std::string transcript() const;

private:
    // Lost: the line failed or the modem stopped answering; Stalled: it
    // answered but gave no prompt for the message. Neither took the message.
    enum class Attempt { Sent, Refused, Unknown, Lost, Stalled };

    Attempt attempt(const std::string &to, const SubmitPdu &pdu);
    bool recover(std::chrono::steady_clock::time_point deadline, const std::atomic<bool> &stop);
    bool cameBack();
    bool back();
    bool prepare();
    void openPort();
    void closePort();

    const ModemConfig m_config;
    const int m_baud;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<AtModem> m_modem;
    std::string m_chip;
    std::string m_reason;
    std::string m_lastTranscript;
    bool m_needsResync = false;
    // With no reconnect time: the line hung up, and every send fails at once
    // until the next connect.
    std::string m_lostReason;
    ModemStatus m_status;
};

} // namespace sms
