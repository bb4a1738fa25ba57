#pragma once

#include "sms/ModemConfig.h"
#include "sms/ModemSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sms {

// The modems of one port: one device, or several (a multi-port modem
// pool, a row of USB sticks). Connecting readies them all at once; a send
// takes a free modem, and a send with none free waits for one, so that as
// many sends go on at a time as modems answer.
//
// Every device of the port stays the pool's. One that did not answer the
// connect, or that went away, is asked again on a timer by a thread of
// the pool's own, off the sends: once it answers it takes numbers like the
// others, and no send ever waits for its connect sequence. The same thread
// reads what the modems received (messages, status reports) while no send
// uses them, and removes it from their stores once the caller has kept it.
//
// A port of one device is that modem's session as it stands (ModemSession:
// a send waits for its modem to come back). With several, a modem that
// goes away before a message is handed over is set aside and the number
// goes to another; a send waits for a modem to come back (at most
// ReconnectSeconds) only once no modem is left.
class ModemPool
{
public:
    ModemPool(const ModemConfig &config, int baud);
    // Ends the asking of modems set aside, at once.
    ~ModemPool();
    ModemPool(const ModemPool &) = delete;
    ModemPool &operator=(const ModemPool &) = delete;

    // Connects every device at once; true when at least one answers.
    bool connect();
    // "Ostrel-Sim GSM-Modem-900" for one device; for several, how many
    // answer now of how many, and which chips: "4/4 个: EMU-GSM900",
    // "3/4 个: EMU-GSM900; /dev/ttyUSB4 没有应答" (UTF-8). It changes as
    // modems come and go.
    std::string description() const;
    // Why the connect failed, when none answered; the AT exchange behind it.
    const std::string &reason() const { return m_reason; }
    const std::string &transcript() const { return m_transcript; }

    // The modems that answer now.
    int ready() const;
    // Every device of the port: how many sends may run at a time.
    int size() const { return static_cast<int>(m_modems.size()); }

    struct Sent
    {
        Handover result = Handover::Refused;
        std::string reason;     // why not sent (UTF-8), empty when sent
        std::string device;     // the modem that took it, or was last tried
        std::string transcript; // the AT exchange behind a failure
        int reference = -1;     // TP-MR, when a status report can come
    };
    // Safe to call from as many threads at a time as there are modems.
    Sent send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop);

    // What a modem received (a message, or a status report), for the
    // caller to keep: it stays in the modem's store until kept() says the
    // caller has it, so that nothing is lost when the caller ends first.
    struct Item
    {
        int id = 0;
        std::string device;
        int index = -1; // in the modem's store; -1: forwarded, kept nowhere
        std::string pdu;
    };
    // The next item received, if any, left for takeReceived(); any thread.
    std::optional<Item> peekReceived() const;
    // The next item received, if any; any thread.
    std::optional<Item> takeReceived();
    // The caller has kept item `id`: the modem's store lets go of it (on the
    // pool's own thread, once the modem is free).
    void kept(int id);

    // Any thread, any time.
    ModemState state() const;
    int secondsAway() const;
    int reconnectSeconds() const { return static_cast<int>(m_config.reconnect.count() / 1000); }
    // Each submit asks for a status report (sms.ini [Reports] Request).
    bool requestsReports() const { return m_config.requestReports; }

private:
    struct Modem
    {
        std::unique_ptr<ModemSession> session;
        bool busy = false;                            // a send or the asking thread uses it
        bool away = true;                             // did not answer the connect, or went away: set aside
        bool connected = false;                       // answered a connect once
        std::string why;                              // why it is away, for the description
        std::vector<int> toRemove;                    // stored items kept by the caller
        std::chrono::steady_clock::time_point listed; // when its store was last read whole
    };

    Sent sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait);
    int takeFree();
    Sent waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop);
    // The pool's own thread, until the pool ends: asks the modems set
    // aside, and reads what the others received, while no send uses them.
    void tend();
    void received(const Modem &modem, std::vector<ModemSession::Incoming> items);
    void setAside(Modem &modem, const std::string &why);
    static std::string awayText(const ModemSession &session);

    const ModemConfig m_config;
    const int m_baud;
    std::vector<Modem> m_modems;
    std::string m_reason;
    std::string m_transcript;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_ended; // the pool ends
    ModemStatus m_status;
    std::atomic<bool> m_ending{false};
    std::atomic<int> m_sendsWaiting{0}; // sends that wait for a modem: the pool's own thread gives way
    std::deque<Item> m_inbox;
    std::map<int, Item> m_handed; // taken by the caller, not yet kept
    int m_nextItem = 1;
    std::thread m_tending;
};

} // namespace sms
