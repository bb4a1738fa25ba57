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
#include <optional>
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
    // While `ending` is set (its owner ends), every wait of a command ends
    // at once, whatever the command: the owner's threads end without
    // waiting out a modem's time.
    void setEnding(const std::atomic<bool> *ending) { m_ending = ending; }

    // The store may be tended now: the line is open, and the modem answered
    // its last command (a store command that timed out, or a send that
    // stalled, leaves it to the next send to find out).
    bool tendable() const { return m_modem && m_storeAnswers && !m_needsResync && m_lostReason.empty(); }
    // The last connect() or cameBack() opened the device and tried the
    // connect sequence (and it failed, when they returned false): a try
    // that cost waits, not a device that is simply not there.
    bool triedSequence() const { return m_triedSequence; }
    // Counts the line's set-ups: each connect sequence that succeeds (a
    // connect, a modem back within a send or from outside) adds one. What
    // the store holds is listed again after each, and an acknowledgement
    // owed to the line before is not owed to this one.
    unsigned generation() const { return m_generation; }

    // What the modem told of since the last call: the indices of items it
    // stored (+CMTI, +CDSI) and the PDUs of items it forwarded (+CMT,
    // +CDS). With `poll`, what the line holds now is read first, without
    // a wait. Kept across a reconnect: nothing told of is dropped.
    struct Forwarded
    {
        std::string pdu;
        bool acknowledge = false; // the line wants AT+CNMA for it
        unsigned generation = 0;  // of the line that forwarded it
    };
    struct Noticed
    {
        std::vector<int> stored;
        std::vector<Forwarded> forwarded;
    };
    Noticed takeNoticed(bool poll);

    // What the modem's store holds, as its PDU.
    struct Incoming
    {
        int index = -1;
        std::string pdu;
    };
    // Every item the store holds now (AT+CMGL); nothing when the modem did
    // not answer it (it may not know the command).
    std::optional<std::vector<Incoming>> listStored();
    // The item at `index` (AT+CMGR): Found with its PDU, Empty when the
    // store holds nothing there, Unknown when the modem did not say.
    enum class Read { Found, Empty, Unknown };
    Read read(int index, std::string &pdu);
    // Deletes the item at `index` (AT+CMGD); false when the modem did not
    // confirm it (refused, no answer, the line failed): it may or may not
    // be gone.
    bool remove(int index);
    // Acknowledges the item forwarded last (AT+CNMA), where the modem
    // wants it (acknowledges()).
    bool acknowledge();
    bool acknowledges() const { return m_acknowledge; }
    // The last send was refused because the store is full (+CMS ERROR: 322).
    bool storeFull() const { return m_storeFull; }
    // The modem forwards or stores status reports.
    bool reportsSupported() const { return m_reports; }
    // TP-MR of the last message it confirmed when a report was asked for
    // and can come; else -1.
    int lastReference() const { return m_lastReference; }
    // The code of the last send's refusal (+CMS ERROR: 21 gives 21, +CME
    // ERROR: 10 gives 10); -1 when it was not refused with a numbered code.
    int lastRefusal() const { return m_lastRefusal; }

    // What the modem said of its SIM and the network. Read at every connect
    // sequence (a modem back may hold another SIM); the signal and the
    // registration again by askHealth(), and the registration as the modem
    // tells of a change (+CREG).
    struct Health
    {
        std::string imsi;    // AT+CIMI; empty when the modem gives none
        int signal = 99;     // AT+CSQ <rssi>: 0-31, 99 unknown
        int registered = -1; // 1 registered, 0 not, -1 unknown
    };
    const Health &health() const { return m_health; }
    // The signal or the registration is due to be asked again: every
    // healthEvery, the registration every unregisteredEvery while it is
    // lost, and at once after a send refused for want of the network.
    bool healthDue(std::chrono::steady_clock::time_point now) const;
    // Asks one of them that is due (the registration first): one command
    // round trip at most. False when nothing was due or the modem could not
    // be asked (it did not answer its last command).
    bool askHealth(std::chrono::steady_clock::time_point now);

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
    // status reports. Never fails a connect: a modem that takes no such
    // setting just sends.
    void setUpIncoming();
    // Reads the SIM's IMSI, the signal and the registration, and asks the
    // modem to tell of registration changes. Never fails a connect.
    void readHealth();
    void noteSignal(const AtModem::Reply &reply);
    void noteRegistration(const AtModem::Reply &reply);
    // A send the modem or the network refused with `final`.
    Attempt refusedWith(const std::string &final);
    // The codes that came with the last exchange, noted for takeNoticed().
    void harvest();
    // A command of the store's tending: a failed line is closed, as for a
    // send, and the command counts as not answered. Once one is not
    // answered in time, none is sent until the modem answers a send or a
    // connect sequence again: a mute modem costs one wait, not one a gap.
    AtModem::Reply storeCommand(const std::string &line);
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
    const std::atomic<bool> *m_ending = nullptr;

    bool m_reports = false;     // reports come, forwarded or stored
    bool m_acknowledge = false; // forwarded items want AT+CNMA (AT+CSMS service 1)
    Noticed m_noticed;          // told of, not yet taken
    int m_lastReference = -1;
    int m_lastRefusal = -1;
    bool m_storeFull = false;
    Health m_health;
    std::chrono::steady_clock::time_point m_signalAsked;
    std::chrono::steady_clock::time_point m_registrationAsked;
    bool m_registrationDoubt = false; // a send was refused for want of the network
    bool m_storeAnswers = true;
    bool m_triedSequence = false;
    unsigned m_generation = 0;
};

} // namespace sms
