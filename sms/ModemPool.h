#pragma once

#include "sms/ModemConfig.h"
#include "sms/ModemSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sms {

// The modems of one port: one device, or several (a multi-port modem
// pool, a row of USB sticks). Connecting readies them all at once; a send
// takes a free modem, and a send with none free waits for one, so that as
// many sends go on at a time as modems answer.
//
// A port of one device is that modem's session as it stands (ModemSession:
// it waits for its modem to come back). With several, a modem that goes
// away before a message is handed over is set aside and the number goes to
// another; the wait for a modem to come back (at most ReconnectSeconds)
// begins only once no modem is left. A modem set aside is asked again, by a
// probe that costs no wait, when a send looks for one.
class ModemPool
{
public:
    ModemPool(const ModemConfig &config, int baud);
    ~ModemPool();
    ModemPool(const ModemPool &) = delete;
    ModemPool &operator=(const ModemPool &) = delete;

    // Connects every device at once; true when at least one answers.
    bool connect();
    // "Ostrel-Sim GSM-Modem-900" for one device; for several, how many
    // answered and which chips: "4/4 个: EMU-GSM900", "3/4 个: EMU-GSM900;
    // /dev/ttyUSB4 没有应答" (UTF-8).
    const std::string &description() const { return m_description; }
    // Why the connect failed, when none answered; the AT exchange behind it.
    const std::string &reason() const { return m_reason; }
    const std::string &transcript() const { return m_transcript; }

    // The modems that answered the connect.
    int size() const { return static_cast<int>(m_modems.size()); }

    struct Sent
    {
        SendResult result = kNotSent;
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
        bool busy = false;
        bool away = false; // went away during a send: set aside
    };

    Sent sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait);
    int takeFree(std::unique_lock<std::mutex> &lock);
    int takeOneBack(std::unique_lock<std::mutex> &lock);
    // The first modem set aside for which `ask` (made outside the lock)
    // says it is back, marked busy; -1 when none is.
    template<typename Ask> int firstBack(std::unique_lock<std::mutex> &lock, Ask ask);
    Sent waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop);

    const ModemConfig m_config;
    const int m_baud;
    std::vector<Modem> m_modems;
    std::string m_description;
    std::string m_reason;
    std::string m_transcript;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_recovering = false; // a send is bringing a modem back for all
    ModemStatus m_status;
};

} // namespace sms
