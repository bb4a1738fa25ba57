#pragma once

#include "sms/ModemConfig.h"
#include "sms/ModemSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
// others, and no send ever waits for its connect sequence.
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
    };
    // Safe to call from as many threads at a time as there are modems.
    Sent send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop);

    // Any thread, any time.
    ModemState state() const;
    int secondsAway() const;
    int reconnectSeconds() const { return static_cast<int>(m_config.reconnect.count() / 1000); }

private:
    struct Modem
    {
        std::unique_ptr<ModemSession> session;
        bool busy = false;      // a send or the asking thread uses it
        bool away = true;       // did not answer the connect, or went away: set aside
        bool connected = false; // answered a connect once
        std::string why;        // why it is away, for the description
    };

    Sent sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait);
    int takeFree();
    Sent waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop);
    // The thread that asks the modems set aside, until the pool ends.
    void askAwayModems();
    void setAside(Modem &modem, const std::string &why);
    static std::string awayText(const ModemSession &session);

    const ModemConfig m_config;
    const int m_baud;
    std::vector<Modem> m_modems;
    std::string m_reason;
    std::string m_transcript;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ModemStatus m_status;
    std::atomic<bool> m_ending{false};
    std::thread m_asking;
};

} // namespace sms
