#pragma once

#include "sms/ModemConfig.h"
#include "sms/ModemSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
// Every device of the port stays the pool's, and each has a thread of its
// own, off the sends. One that did not answer the connect, or that went
// away, is asked again by it: once it answers it takes numbers like the
// others, and no send ever waits for its connect sequence; a mute device
// never holds up another's thread.
//
// What the modems receive (messages, status reports) is tended at every
// gap between two sends of a modem, by the send itself before it sends,
// and by the device's thread while no send uses the modem: the entries
// the caller has kept are deleted from the store, the ones noticed or
// listed are read and handed over. So a store never fills while a run
// sends. Each entry read is remembered by its index and its PDU: it is
// handed over once, and deleted once, only while the store is known to
// hold that PDU at that index.
//
// A port of one device is that modem's session as it stands (ModemSession:
// a send waits for its modem to come back). With several, a modem that
// goes away before a message is handed over is set aside and the number
// goes to another; a send waits for a modem to come back (at most
// ReconnectSeconds) only once no modem is left.
//
// Each modem's health (its SIM's IMSI, the signal, the registration) is
// read at its connect sequence, and the signal and the registration are
// asked again by its thread while it is idle, or in the gap before a send
// of a run that leaves it no idle moment: one command, so that no send
// waits for more than one round trip. A modem whose registration is lost,
// or that the caller holds, takes no send: a send goes to another, or
// waits for one as for a modem away (one device alike).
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
    // "Ostrel-Sim GSM-Modem-900 信号 4/5" for one device; for several, how
    // many answer now of how many, and which chips with each modem's
    // signal: "4/4 个: EMU-GSM900 (信号 4/5, 3/5, 未注册, 无信号)", "3/4 个:
    // EMU-GSM900 (信号 4/5, 4/5, 2/5); /dev/ttyUSB4 没有应答" (UTF-8). A
    // modem that gives no signal shows none. It changes as modems come and
    // go, and as their signal does.
    std::string description() const;
    // Why the connect failed, when none answered; the AT exchange behind it.
    const std::string &reason() const { return m_reason; }
    const std::string &transcript() const { return m_transcript; }

    // The modems that answer now.
    int ready() const;
    // Every device of the port: how many sends may run at a time.
    int size() const { return static_cast<int>(m_modems.size()); }

    // What the pool knows of device `index` (in the order sms.ini names
    // them); nothing for no such device. Any thread.
    struct Device
    {
        std::string device;
        bool ready = false; // it answers and takes sends now
        ModemSession::Health health;
        bool held = false;
        long handed = 0;       // sends handed to it since the connect (counted as each begins)
        long allowedUpTo = -1; // Sms_Allow's bound on `handed`; -1: none
    };
    std::optional<Device> device(int index) const;
    // With `held`, device `index` takes no send from the next one on (its
    // store is still tended, its health still asked); false for no such
    // device. Any thread.
    bool hold(int index, bool held);
    // Device `index` takes a send only while fewer than `upTo` have been
    // handed to it since the connect (`upTo` < 0: no bound). The count is
    // the pool's own, so a caller that read it (device()) and sets a bound
    // from it never lets more through than it meant, whatever sends begin
    // meanwhile. False for no such device. Any thread.
    bool allow(int index, long upTo);

    struct Sent
    {
        Handover result = Handover::Refused;
        std::string reason;     // why not sent (UTF-8), empty when sent
        std::string device;     // the modem that took it, or was last tried
        std::string transcript; // the AT exchange behind a failure
        int reference = -1;     // TP-MR, when a status report can come
        int deviceNumber = -1;  // of `device`, in the port's order
        int refusal = -1;       // the code of a refusal (+CMS ERROR: 21: 21)
    };
    // Tends the modem it takes (its store, and what it forwarded), then
    // sends; a refusal for a full store makes room and sends once more.
    // Safe to call from as many threads at a time as there are modems.
    Sent send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop);

    // What a modem received (a message, or a status report), for the
    // caller to keep: it stays in the modem's store until kept() says the
    // caller has it, so that nothing is lost when the caller ends first. A
    // forwarded one that the modem wants acknowledged is acknowledged only
    // then.
    struct Item
    {
        int id = 0;
        std::string device;
        int index = -1; // in the modem's store; -1: forwarded, kept nowhere
        std::string pdu;
        bool acknowledge = false; // forwarded, and the modem waits for AT+CNMA
        unsigned generation = 0;  // of the modem's line that forwarded it
    };
    // The next item received, if any; any thread. It is taken only when
    // `take` says so (it is given the item), else it stays the next.
    std::optional<Item> takeReceived(const std::function<bool(const Item &)> &take);
    // The caller has kept item `id`: the modem's store lets go of it at the
    // modem's next gap between sends, or while it is idle.
    void kept(int id);

    // Any thread, any time.
    ModemState state() const;
    int secondsAway() const;
    int reconnectSeconds() const { return static_cast<int>(m_config.reconnect.count() / 1000); }
    // Each submit asks for a status report (sms.ini [Reports] Request).
    bool requestsReports() const { return m_config.requestReports; }

private:
    // An entry of a modem's store as it was read.
    struct Entry
    {
        enum class State {
            Handed, // handed over (or waiting to be taken), not kept yet
            Kept,   // the caller has kept it: to be deleted
            Doubt,  // its delete was not confirmed: read again before another
        };
        std::string pdu;
        int item = 0; // the item handed over for it
        State state = State::Handed;
    };

    struct Modem
    {
        std::unique_ptr<ModemSession> session;
        bool busy = false;                            // a send or its thread uses it
        bool away = true;                             // did not answer the connect, or went away: set aside
        bool connected = false;                       // answered a connect once
        std::string why;                              // why it is away, for the description
        std::map<int, Entry> store;                   // its store as read, by index
        std::vector<int> noticed;                     // indices told of, not read yet
        std::vector<unsigned> acknowledgements;       // forwarded items kept: the line generation of each
        unsigned generation = 0;                      // the line's set-up when last tended
        bool listDue = true;                          // its store is to be read whole
        std::chrono::steady_clock::time_point listed; // when its store was last read whole
        // A device set aside is asked again from then; after each connect
        // sequence that failed the pause grows.
        std::chrono::steady_clock::time_point nextTry;
        std::chrono::milliseconds pause{0};
        std::thread thread;
        bool held = false;           // the caller holds it: it takes no send
        long handed = 0;             // sends begun on it (a send not handed over is taken back)
        long allowedUpTo = -1;       // the caller's bound on `handed`; -1: none
        ModemSession::Health health; // as its session last told, for any thread
    };

    // It may take a send now: there, not known to be unregistered, not held,
    // within what the caller allows it.
    static bool usable(const Modem &modem)
    {
        return !modem.away && !modem.held && modem.health.registered != 0
            && (modem.allowedUpTo < 0 || modem.handed < modem.allowedUpTo);
    }

    Sent sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait);
    int takeFree();
    Sent waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop);
    // A device's own thread, until the pool ends: asks it while it is set
    // aside, and tends its store while no send uses it.
    void tendDevice(std::size_t index);
    // Brings a device set aside back, if it answers now; with the lock
    // held on entry and on return, the modem busy.
    void askAgain(Modem &modem, std::unique_lock<std::mutex> &lock);
    // One gap's tending of a modem's store (the modem busy, the lock held
    // on entry and on return, released for each command). With
    // `giveWay`, it stops after the command under way once a send waits.
    // True when it deleted an entry.
    bool tendStore(Modem &modem, std::unique_lock<std::mutex> &lock, bool giveWay);
    // What a read or a listing found at `index` (nullptr: nothing there).
    void found(Modem &modem, int index, const std::string *pdu);
    void listed(Modem &modem, const std::vector<ModemSession::Incoming> &entries);
    void noticed(Modem &modem, ModemSession::Noticed noticed);
    int handOver(const Modem &modem, int index, std::string pdu, bool acknowledge, unsigned generation);
    // A send refused for a full store: deletes what the caller has kept,
    // waiting a little for it to keep what it was handed.
    void makeRoom(Modem &modem, std::unique_lock<std::mutex> &lock);
    // The caller was handed entries of this modem that it has not kept yet.
    bool awaitsKeeping(const Modem &modem) const;
    void setAside(Modem &modem, const std::string &why);
    static std::string awayText(const ModemSession &session);
    // Takes over what a modem's session knows of its SIM and network (the
    // modem busy, the lock held); one that may take sends again ends a wait.
    void noteHealth(Modem &modem);
    void becameUsable();
    // Asks at most `most` commands of what is due of a modem's health (the
    // modem busy, the lock held on entry and on return, released for each
    // command); with `giveWay`, none once a send waits.
    void askHealth(Modem &modem, std::unique_lock<std::mutex> &lock, bool giveWay, int most);
    // Why no modem may take a send (the lock held).
    std::string unavailableReason() const;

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
    std::atomic<int> m_sendsWaiting{0}; // sends that wait for a modem: the devices' threads give way
    std::deque<Item> m_inbox;
    std::map<int, Item> m_handed; // taken by the caller, not yet kept
    int m_nextItem = 1;
};

} // namespace sms
