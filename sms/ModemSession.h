#pragma once

#include "sms/AtModem.h"
#include "sms/ModemConfig.h"
#include "sms/ModemStatus.h"
#include "sms/SerialPort.h"
#include "sms/SmsPdu.h"
#include "sms/sms.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sms {

// What one send came to, within the library (Sms_Send answers with the
// public values of sms.h).
enum class Handover {
    Sent,        // the modem confirmed it with its reference
    Refused,     // the modem or the network refused it
    Unconfirmed, // handed over and never confirmed: may be on its way
    Stopped,     // a wait for the modem was stopped; not sent
    Gone,        // the modem went away and was not back in time; not sent
    // The modem went away before the message was handed over, and the
    // caller said not to wait: another modem may take the number.
    Lost,
};

// Why the last call failed, beside its words: what callers tell apart.
enum class Problem {
    None,
    NoAnswer,        // the modem did not answer at all
    NoLongerAnswers, // it answered before and stopped
    NotReady,        // it answered, and is not ready (SIM, PIN, PDU mode)
    Line,            // the device is missing, in use, or its line failed
    Refused,         // it or the network refused the message
    Unconfirmed,     // no confirmation came
    Stopped,         // the caller stopped a wait
    Gone,            // not back in time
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
    // While `stop` is set, its waits end at once.
    bool connect(const std::atomic<bool> *stop = nullptr);
    // The modem's manufacturer and model, once connected (UTF-8).
    const std::string &chip() const { return m_chip; }

    // Sends one message. `to` names the number in messages (UTF-8). While
    // `stop` is set, a wait for the modem ends at once (Stopped). Without
    // `mayWait`, a modem that went away is not waited for: the send returns
    // Lost, the message not handed over. A modem that was not back in time
    // fails at once (Gone) until cameBack() brings it back.
    Handover send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait = true);

    // For a modem that went away, from outside the sends: true once it
    // answers again, readied. A line that stayed open is asked with a
    // probe that costs no wait; a device that was gone is opened again and
    // gets the connect sequence. While `stop` is set, its waits end at once.
    bool cameBack(const std::atomic<bool> &stop);
    // One try to bring a modem that went away back: its device opened
    // again and the connect sequence repeated. True when it is back.
    bool tryComeBack(const std::atomic<bool> &stop);

    void close();

    // What the modem received, as its PDU, and where it keeps it (-1: it
    // was forwarded and is kept nowhere).
    struct Incoming
    {
        int index = -1;
        std::string pdu;
    };
    // What came in since the last call: what the modem said it stored
    // (+CMTI, +CDSI, read with AT+CMGR) or forwarded (+CMT, +CDS,
    // acknowledged where the modem wants it), and, after a connect, what
    // its store held already (AT+CMGL). Called between sends by the same
    // thread rule as send().
    // It reads a few stored items at a time, stops once `yield` says a
    // send waits for the modem, and at a modem that does not answer: what
    // is left is read the next time.
    std::vector<Incoming> takeIncoming(const std::atomic<bool> &stop, const std::function<bool()> &yield = {});
    // Every item the modem's store holds now.
    std::vector<Incoming> listStored();
    // Removes a stored item, once its reader has kept it; false when the
    // modem refused.
    bool remove(int index);
    // The modem forwards or stores status reports.
    bool reportsSupported() const { return m_reports; }
    // TP-MR of the last message it confirmed when a report was asked for
    // and can come; else -1.
    int lastReference() const { return m_lastReference; }

    ModemState state() const { return m_status.state(); }
    // Seconds since the modem went away, while waiting or gone.
    int secondsAway() const { return m_status.secondsAway(); }
    int reconnectSeconds() const;
    const std::string &device() const { return m_config.device; }

    // Why the last call failed (UTF-8); empty when it did not.
    const std::string &reason() const { return m_reason; }
    Problem problem() const { return m_problem; }
    // The AT exchange behind the last failure, for the report.
    std::string transcript() const;

private:
    // Lost: the line failed or the modem stopped answering; Stalled: it
    // answered but gave no prompt for the message. Neither took the message.
    enum class Attempt { Sent, Refused, Unknown, Lost, Stalled };

    Attempt attempt(const std::string &to, const SubmitPdu &pdu);
    bool recover(std::chrono::steady_clock::time_point deadline, const std::atomic<bool> &stop);
    bool back();
    void fail(Problem problem, std::string reason);
    // Sets the modem to store (or else forward) received messages and
    // status reports, and reads what its store holds. Never fails a
    // connect: a modem that takes no such setting just sends.
    void setUpIncoming();
    // The codes that came with the last exchange, noted for takeIncoming().
    void harvest();
    bool prepare();
    void openPort();
    void closePort();

    const ModemConfig m_config;
    const int m_baud;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<AtModem> m_modem;
    std::string m_chip;
    std::string m_reason;
    Problem m_problem = Problem::None;
    std::string m_lastTranscript;
    bool m_needsResync = false;
    // With no reconnect time: the line hung up, and every send fails at once
    // until the next connect.
    std::string m_lostReason;
    ModemStatus m_status;

    bool m_reports = false;     // reports come, forwarded or stored
    bool m_acknowledge = false; // forwarded items want AT+CNMA (AT+CSMS service 1)
    std::vector<int> m_toRead;  // stored items the modem told of
    std::vector<Incoming> m_incoming;
    int m_lastReference = -1;
};

} // namespace sms
