#include "sms/ModemPool.h"

#include "sms/ModemReplies.h"

#include <algorithm>

namespace sms {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a device set aside is asked whether it is back, and an idle
// modem whether it received anything.
constexpr milliseconds kAskEvery{500};
// After a connect sequence that failed, the pause before the next grows
// from this, doubling, up to the longest: a mute device costs its waits
// rarely. A device that is not there at all costs nothing and is looked
// for on every beat, so that a modem plugged in is noticed at once.
constexpr milliseconds kFirstPause{5000};
constexpr milliseconds kLongestPause{5 * 60 * 1000};
// How often a modem's store is read whole.
constexpr std::chrono::seconds kListEvery{60};
// Items received and not yet taken, at most.
constexpr std::size_t kMaxInbox = 4096;
constexpr std::size_t kMaxNoticed = 1024;
// Reads (AT+CMGR) and deletes (AT+CMGD) in one gap between two sends, at
// most: a run brings about two entries per send (a report, a reply), so
// this keeps up with many times that and still bounds the gap.
constexpr int kReadsPerGap = 16;
constexpr int kDeletesPerGap = 16;
// A send refused because the store is full waits this long, at most, for
// the caller to keep what it was handed (Ostrel keeps every half second),
// so that room can be made before the number goes again.
constexpr milliseconds kStoreFullWait{5000};
// Health commands an idle modem's thread asks in one beat (the signal and
// the registration), and the gap before a send that did not wait for its
// modem: one, so that a send is held up by one round trip at most.
constexpr int kHealthPerBeat = 2;
constexpr int kHealthPerGap = 1;

// Bars of AT+CSQ's <rssi> (0: -113 dBm or less ... 31: -51 dBm or more);
// -1 for 99, unknown.
int barsOf(int rssi)
{
    if (rssi < 0 || rssi > 31)
        return -1;
    if (rssi == 0)
        return 0;
    if (rssi < 10)
        return 1;
    if (rssi < 15)
        return 2;
    if (rssi < 20)
        return 3;
    if (rssi < 25)
        return 4;
    return 5;
}

// A modem's signal in the description: "信号 4/5" (`word` adds "信号 "),
// "未注册" when its registration is lost, "无信号" when that is for want
// of a signal; empty when it gave no signal.
std::string signalText(const ModemSession::Health &health, bool word)
{
    const int bars = barsOf(health.signal);
    if (health.registered == 0)
        return bars <= 0 ? "无信号" : "未注册";
    if (bars < 0)
        return std::string();
    return (word ? "信号 " : "") + std::to_string(bars) + "/5";
}

} // namespace

ModemPool::ModemPool(const ModemConfig &config, int baud) : m_config(config), m_baud(baud) {}

ModemPool::~ModemPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_ended.notify_all();
    for (Modem &modem : m_modems) {
        if (modem.thread.joinable())
            modem.thread.join();
    }
}

std::string ModemPool::awayText(const ModemSession &session)
{
    // "没有应答" for a mute one, else the reason, which names the device.
    return session.problem() == Problem::NoAnswer ? session.device() + " 没有应答" : session.reason();
}

bool ModemPool::connect()
{
    for (const std::string &device : m_config.devices) {
        m_modems.emplace_back();
        m_modems.back().session = std::make_unique<ModemSession>(forDevice(m_config, device), m_baud);
        // The pool's end cuts a store command short: Sms_Disconnection and
        // a new connect do not wait out the modem's time.
        m_modems.back().session->setEnding(&m_ending);
    }
    std::vector<char> answered(m_modems.size(), 0);
    if (m_modems.size() == 1) {
        answered[0] = m_modems[0].session->connect();
    } else {
        // All at once: four mute modems cost one wait, not four.
        std::vector<std::thread> connecting;
        for (std::size_t i = 0; i < m_modems.size(); ++i)
            connecting.emplace_back([&, i] { answered[i] = m_modems[i].session->connect(); });
        for (std::thread &t : connecting)
            t.join();
    }
    bool any = false;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        Modem &modem = m_modems[i];
        if (answered[i]) {
            modem.away = false;
            modem.connected = true;
            modem.health = modem.session->health();
            any = true;
            continue;
        }
        modem.why = awayText(*modem.session);
        if (modem.session->triedSequence()) {
            modem.pause = kFirstPause;
            modem.nextTry = now + modem.pause;
        }
        m_reason += (m_reason.empty() ? "" : "; ") + modem.why;
        if (m_transcript.empty())
            m_transcript = modem.session->transcript();
        if (m_modems.size() == 1)
            m_reason = modem.session->reason();
    }
    if (!any)
        return false;
    m_reason.clear();
    {
        // What the stores held while no program read them comes first.
        std::unique_lock<std::mutex> lock(m_mutex);
        for (Modem &modem : m_modems) {
            if (modem.away)
                continue;
            modem.busy = true;
            tendStore(modem, lock, false);
            modem.busy = false;
        }
    }
    for (std::size_t i = 0; i < m_modems.size(); ++i)
        m_modems[i].thread = std::thread([this, i] { tendDevice(i); });
    return true;
}

std::string ModemPool::description() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> chips;
    for (const Modem &modem : m_modems) {
        if (modem.connected && std::find(chips.begin(), chips.end(), modem.session->chip()) == chips.end())
            chips.push_back(modem.session->chip());
    }
    if (m_modems.size() == 1) {
        if (chips.empty())
            return std::string();
        // What a modem away said of its signal is old news.
        const std::string signal = m_modems.front().away ? std::string() : signalText(m_modems.front().health, true);
        return chips.front() + (signal.empty() ? "" : " " + signal);
    }
    std::string names;
    for (const std::string &chip : chips) {
        // The signal of each modem of that chip that answers, in the
        // port's order: "EMU-GSM900 (信号 4/5, 3/5)"; "?" for one that
        // gave none beside others that did.
        std::vector<std::string> signals;
        bool any = false;
        for (const Modem &modem : m_modems) {
            if (modem.away || !modem.connected || modem.session->chip() != chip)
                continue;
            const bool first = std::none_of(signals.begin(), signals.end(),
                                            [](const std::string &s) { return s.find('/') != std::string::npos; });
            signals.push_back(signalText(modem.health, first));
            any = any || !signals.back().empty();
        }
        std::string list;
        for (const std::string &signal : signals)
            list += (list.empty() ? "" : ", ") + (signal.empty() ? std::string("?") : signal);
        names += (names.empty() ? "" : ", ") + chip + (any ? " (" + list + ")" : "");
    }
    std::string missing;
    int ready = 0;
    for (const Modem &modem : m_modems) {
        if (modem.away)
            missing += "; " + modem.why;
        else
            ++ready;
    }
    return std::to_string(ready) + "/" + std::to_string(m_modems.size()) + " 个: " + names + missing;
}

int ModemPool::ready() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_modems.begin(), m_modems.end(), [](const Modem &m) { return !m.away; }));
}

std::optional<ModemPool::Device> ModemPool::device(int index) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= size())
        return std::nullopt;
    const Modem &modem = m_modems[static_cast<std::size_t>(index)];
    Device device;
    device.device = modem.session->device();
    // A send of a single device may be waiting for it within its session.
    device.ready = usable(modem) && modem.session->state() == kReady;
    device.health = modem.health;
    device.held = modem.held;
    device.handed = modem.handed;
    device.allowedUpTo = modem.allowedUpTo;
    return device;
}

bool ModemPool::hold(int index, bool held)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= size())
        return false;
    Modem &modem = m_modems[static_cast<std::size_t>(index)];
    const bool was = usable(modem);
    modem.held = held;
    if (!was && usable(modem))
        becameUsable();
    m_changed.notify_all();
    return true;
}

bool ModemPool::allow(int index, long upTo)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= size())
        return false;
    Modem &modem = m_modems[static_cast<std::size_t>(index)];
    const bool was = usable(modem);
    modem.allowedUpTo = upTo < 0 ? -1 : upTo;
    if (!was && usable(modem))
        becameUsable();
    m_changed.notify_all();
    return true;
}

void ModemPool::noteHealth(Modem &modem)
{
    const bool was = usable(modem);
    modem.health = modem.session->health();
    if (!was && usable(modem))
        becameUsable();
}

void ModemPool::becameUsable()
{
    // A wait for a modem ends, and sends no longer fail at once.
    if (m_status.state() != kReady)
        m_status.enter(kReady);
    m_changed.notify_all();
}

void ModemPool::askHealth(Modem &modem, std::unique_lock<std::mutex> &lock, bool giveWay, int most)
{
    ModemSession &session = *modem.session;
    for (int asked = 0; asked < most; ++asked) {
        const auto now = Clock::now();
        if (m_ending || (giveWay && m_sendsWaiting.load() > 0) || !session.healthDue(now))
            return;
        lock.unlock();
        const bool answered = session.askHealth(now);
        lock.lock();
        noteHealth(modem);
        if (!answered)
            return;
    }
}

std::string ModemPool::unavailableReason() const
{
    const std::string more = m_modems.size() > 1 ? " …" : "";
    for (const Modem &modem : m_modems) {
        if (!modem.away && modem.health.registered == 0)
            return std::string(kUnregisteredText) + " (" + modem.session->device() + more + ")";
    }
    for (const Modem &modem : m_modems) {
        if (!modem.away && modem.held)
            return std::string(kHeldText) + " (" + modem.session->device() + more + ")";
    }
    return std::string(kGoneText) + " (" + m_config.devices.front() + " …)";
}

// A single device's session waits for its modem within a send; a wait for
// a modem that may not take sends (its registration lost, held) is the
// pool's.
ModemState ModemPool::state() const
{
    if (m_modems.size() != 1 || m_status.state() != kReady)
        return m_status.state();
    return m_modems.front().session->state();
}

int ModemPool::secondsAway() const
{
    if (m_modems.size() != 1 || m_status.state() != kReady)
        return m_status.secondsAway();
    return m_modems.front().session->secondsAway();
}

void ModemPool::setAside(Modem &modem, const std::string &why)
{
    modem.away = true;
    modem.why = why.empty() ? modem.session->device() + " 没有应答" : why;
    modem.nextTry = Clock::now();
}

void ModemPool::tendDevice(std::size_t index)
{
    Modem &modem = m_modems[index];
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        // On its own beat: the sends' comings and goings do not wake it.
        m_ended.wait_for(lock, kAskEvery, [this] { return m_ending.load(); });
        if (m_ending || modem.busy || (modem.away && Clock::now() < modem.nextTry))
            continue;
        modem.busy = true;
        if (modem.away)
            askAgain(modem, lock);
        if (!modem.away) {
            tendStore(modem, lock, true);
            askHealth(modem, lock, true, kHealthPerBeat);
            noteHealth(modem);
        }
        modem.busy = false;
        m_changed.notify_all();
    }
}

void ModemPool::askAgain(Modem &modem, std::unique_lock<std::mutex> &lock)
{
    ModemSession &session = *modem.session;
    const bool connectedBefore = modem.connected;
    lock.unlock();
    // A modem that answered once is asked without a wait where its line
    // stayed open; one that never did gets a connect.
    const bool back = connectedBefore ? session.cameBack(m_ending) : session.connect(&m_ending);
    lock.lock();
    if (back) {
        modem.away = false;
        modem.connected = true;
        modem.why.clear();
        modem.pause = milliseconds(0);
        modem.health = session.health();
        if (usable(modem))
            becameUsable();
        return;
    }
    if (session.triedSequence()) {
        modem.pause = modem.pause.count() == 0 ? kFirstPause : std::min(modem.pause * 2, kLongestPause);
    } else {
        modem.pause = milliseconds(0); // not there: looked for on every beat
    }
    modem.nextTry = Clock::now() + modem.pause;
}

int ModemPool::handOver(const Modem &modem, int index, std::string pdu, bool acknowledge, unsigned generation)
{
    if (m_inbox.size() >= kMaxInbox) {
        // The oldest goes; a stored one is read again by a later listing.
        const Item &oldest = m_inbox.front();
        for (Modem &other : m_modems) {
            const auto entry = other.store.find(oldest.index);
            if (other.session->device() == oldest.device && entry != other.store.end() && entry->second.item == oldest.id)
                other.store.erase(entry);
        }
        m_inbox.pop_front();
    }
    const int id = m_nextItem++;
    m_inbox.push_back(Item{id, modem.session->device(), index, std::move(pdu), acknowledge, generation});
    return id;
}

void ModemPool::found(Modem &modem, int index, const std::string *pdu)
{
    const auto entry = modem.store.find(index);
    if (!pdu) {
        // Nothing there: a kept one is gone, as it should; one not kept
        // yet the store lost, and its keeping deletes nothing.
        if (entry != modem.store.end())
            modem.store.erase(entry);
        return;
    }
    if (entry != modem.store.end() && entry->second.pdu == *pdu) {
        // Read before: never handed over twice. One whose delete was not
        // confirmed is still there, and is deleted again.
        if (entry->second.state == Entry::State::Doubt)
            entry->second.state = Entry::State::Kept;
        return;
    }
    // New at this index: what was there before is gone.
    if (entry != modem.store.end())
        modem.store.erase(entry);
    const int id = handOver(modem, index, *pdu, false, 0);
    modem.store[index] = Entry{*pdu, id, Entry::State::Handed};
}

void ModemPool::listed(Modem &modem, const std::vector<ModemSession::Incoming> &entries)
{
    std::vector<int> present;
    for (const ModemSession::Incoming &entry : entries) {
        present.push_back(entry.index);
        found(modem, entry.index, &entry.pdu);
    }
    const auto isPresent = [&](int index) { return std::find(present.begin(), present.end(), index) != present.end(); };
    for (auto entry = modem.store.begin(); entry != modem.store.end();) {
        if (isPresent(entry->first))
            ++entry;
        else
            entry = modem.store.erase(entry); // gone
    }
    modem.noticed.erase(std::remove_if(modem.noticed.begin(), modem.noticed.end(), isPresent), modem.noticed.end());
}

void ModemPool::noticed(Modem &modem, ModemSession::Noticed told)
{
    for (const int index : told.stored) {
        if (modem.noticed.size() < kMaxNoticed
            && std::find(modem.noticed.begin(), modem.noticed.end(), index) == modem.noticed.end())
            modem.noticed.push_back(index);
    }
    for (ModemSession::Forwarded &forwarded : told.forwarded)
        handOver(modem, -1, std::move(forwarded.pdu), forwarded.acknowledge, forwarded.generation);
}

bool ModemPool::awaitsKeeping(const Modem &modem) const
{
    return std::any_of(modem.store.begin(), modem.store.end(),
                       [](const auto &entry) { return entry.second.state == Entry::State::Handed; });
}

bool ModemPool::tendStore(Modem &modem, std::unique_lock<std::mutex> &lock, bool giveWay)
{
    ModemSession &session = *modem.session;
    const auto stopNow = [&] { return m_ending.load() || (giveWay && m_sendsWaiting.load() > 0) || !session.tendable(); };
    // What the line told of meanwhile, read without a wait.
    lock.unlock();
    ModemSession::Noticed told = session.takeNoticed(true);
    lock.lock();
    noticed(modem, std::move(told));
    if (!session.tendable())
        return false;
    if (session.generation() != modem.generation) {
        // The line was set up again (a reconnect, a replug): the store is
        // read whole, and nothing is deleted before its PDU is seen again
        // at its index. An acknowledgement owed to the line before is
        // owed to none now (what it forwarded comes again).
        modem.generation = session.generation();
        modem.listDue = true;
        for (auto &entry : modem.store) {
            if (entry.second.state == Entry::State::Kept)
                entry.second.state = Entry::State::Doubt;
        }
        modem.acknowledgements.erase(std::remove_if(modem.acknowledgements.begin(), modem.acknowledgements.end(),
                                                    [&](unsigned generation) { return generation != modem.generation; }),
                                     modem.acknowledgements.end());
    }
    // Forwarded items kept: the modem forwards nothing more until then.
    while (!modem.acknowledgements.empty() && !stopNow()) {
        modem.acknowledgements.erase(modem.acknowledgements.begin());
        lock.unlock();
        session.acknowledge();
        lock.lock();
    }
    const auto now = Clock::now();
    if ((modem.listDue || now - modem.listed >= kListEvery) && !stopNow()) {
        lock.unlock();
        const std::optional<std::vector<ModemSession::Incoming>> entries = session.listStored();
        ModemSession::Noticed during = session.takeNoticed(false);
        lock.lock();
        // A modem that knows no listing is not asked again before the
        // minute is out; what it told of is still read.
        modem.listDue = false;
        modem.listed = now;
        if (entries)
            listed(modem, *entries);
        noticed(modem, std::move(during));
    }
    int reads = 0;
    std::string pdu;
    const auto readAt = [&](int index) {
        lock.unlock();
        pdu.clear();
        const ModemSession::Read read = session.read(index, pdu);
        ModemSession::Noticed more = session.takeNoticed(false);
        lock.lock();
        ++reads;
        if (read == ModemSession::Read::Found)
            found(modem, index, &pdu);
        else if (read == ModemSession::Read::Empty)
            found(modem, index, nullptr);
        noticed(modem, std::move(more));
        return read;
    };
    // An entry whose delete was not confirmed is read again first: it is
    // deleted again only if the same PDU is still at its index.
    std::vector<int> doubts;
    for (const auto &entry : modem.store) {
        if (entry.second.state == Entry::State::Doubt)
            doubts.push_back(entry.first);
    }
    for (const int index : doubts) {
        if (stopNow() || reads >= kReadsPerGap)
            break;
        readAt(index);
    }
    // What the caller has kept is deleted, one command each.
    bool deleted = false;
    std::vector<int> kept;
    for (const auto &entry : modem.store) {
        if (entry.second.state == Entry::State::Kept && kept.size() < static_cast<std::size_t>(kDeletesPerGap))
            kept.push_back(entry.first);
    }
    for (const int index : kept) {
        if (stopNow())
            break;
        lock.unlock();
        const bool removed = session.remove(index);
        lock.lock();
        const auto entry = modem.store.find(index);
        if (entry == modem.store.end())
            continue;
        if (removed) {
            modem.store.erase(entry);
            deleted = true;
        } else {
            entry->second.state = Entry::State::Doubt;
        }
    }
    // What the modem told of is read and handed over.
    while (!modem.noticed.empty() && reads < kReadsPerGap && !stopNow() && m_inbox.size() < kMaxInbox) {
        const int index = modem.noticed.front();
        modem.noticed.erase(modem.noticed.begin());
        if (readAt(index) == ModemSession::Read::Unknown)
            modem.listDue = true; // found by the next listing
    }
    return deleted;
}

std::optional<ModemPool::Item> ModemPool::takeReceived(const std::function<bool(const Item &)> &take)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inbox.empty())
        return std::nullopt;
    Item item = m_inbox.front();
    if (!take(item))
        return item;
    m_inbox.pop_front();
    if (item.index >= 0 || item.acknowledge)
        m_handed.emplace(item.id, item);
    return item;
}

void ModemPool::kept(int id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto handed = m_handed.find(id);
    if (handed == m_handed.end())
        return;
    const Item item = std::move(handed->second);
    m_handed.erase(handed);
    for (Modem &modem : m_modems) {
        if (modem.session->device() != item.device)
            continue;
        if (item.index >= 0) {
            // Deleted at its modem's next gap, if the store still holds it.
            const auto entry = modem.store.find(item.index);
            if (entry != modem.store.end() && entry->second.item == id && entry->second.state == Entry::State::Handed)
                entry->second.state = Entry::State::Kept;
        } else if (item.acknowledge) {
            modem.acknowledgements.push_back(item.generation);
        }
    }
    m_changed.notify_all();
}

void ModemPool::makeRoom(Modem &modem, std::unique_lock<std::mutex> &lock)
{
    // What fills it may not all have been told of: read it whole.
    modem.listDue = true;
    const Clock::time_point deadline = Clock::now() + kStoreFullWait;
    while (!tendStore(modem, lock, false) && awaitsKeeping(modem) && !m_ending && Clock::now() < deadline)
        m_changed.wait_for(lock, milliseconds(100));
}

ModemPool::Sent ModemPool::sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop,
                                  bool mayWait)
{
    ModemSession &session = *m_modems[index].session;
    Sent sent;
    sent.device = session.device();
    sent.deviceNumber = static_cast<int>(index);
    sent.result = session.send(to, pdu, stop, mayWait);
    sent.reference = session.lastReference();
    sent.refusal = session.lastRefusal();
    if (sent.result != Handover::Sent) {
        sent.reason = session.reason();
        sent.transcript = session.transcript();
    }
    return sent;
}

int ModemPool::takeFree()
{
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        if (!m_modems[i].busy && usable(m_modems[i])) {
            m_modems[i].busy = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

ModemPool::Sent ModemPool::waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop)
{
    Sent failed;
    failed.result = Handover::Gone;
    if (m_modems.size() == 1) {
        failed.device = m_modems.front().session->device();
        failed.deviceNumber = 0;
    }
    failed.reason = unavailableReason();
    if (m_config.reconnect.count() == 0 || m_status.state() == kGone)
        return failed;
    if (m_status.state() != kWaiting)
        m_status.enter(kWaiting);
    const Clock::time_point deadline = Clock::now() + m_config.reconnect;
    const auto oneIsFree = [this] {
        return std::any_of(m_modems.begin(), m_modems.end(), [](const Modem &m) { return usable(m) && !m.busy; });
    };
    // The asking thread brings modems back; a stop is looked at often.
    while (!oneIsFree()) {
        if (stop.load()) {
            m_status.enter(kReady);
            failed.result = Handover::Stopped;
            failed.reason = kStoppedWaitingText;
            return failed;
        }
        if (Clock::now() >= deadline || m_status.state() == kGone) {
            failed.reason = unavailableReason();
            m_status.enter(kGone);
            m_changed.notify_all();
            return failed;
        }
        m_changed.wait_for(lock, milliseconds(50));
    }
    if (m_status.state() != kReady)
        m_status.enter(kReady);
    failed.result = Handover::Lost; // not a failure: take the one back
    return failed;
}

ModemPool::Sent ModemPool::send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool single = m_modems.size() == 1;
    bool waited = false; // for a modem: held up by a round trip already
    for (;;) {
        const int index = takeFree();
        if (index >= 0) {
            Modem &modem = m_modems[static_cast<std::size_t>(index)];
            // The gap before this send: the modem's store is tended first,
            // and of its health what is due, one command, in a run that
            // leaves its thread no idle moment.
            tendStore(modem, lock, false);
            if (!waited)
                askHealth(modem, lock, false, kHealthPerGap);
            noteHealth(modem);
            if (!usable(modem)) {
                // Its registration is lost (or the caller held it
                // meanwhile): another takes the number, or it is waited for.
                modem.busy = false;
                m_changed.notify_all();
                continue;
            }
            // Counted as it begins, so that no other send passes the
            // caller's bound meanwhile; taken back when it never reached
            // the modem.
            ++modem.handed;
            lock.unlock();
            // One device: its session waits for its modem within the send.
            Sent sent = sendOn(static_cast<std::size_t>(index), to, pdu, stop, single);
            lock.lock();
            if (sent.result == Handover::Lost || sent.result == Handover::Stopped || sent.result == Handover::Gone)
                --modem.handed;
            if (sent.result == Handover::Refused && modem.session->storeFull()) {
                // Not the number's fault: room is made, and it goes again,
                // once.
                makeRoom(modem, lock);
                lock.unlock();
                sent = sendOn(static_cast<std::size_t>(index), to, pdu, stop, single);
                lock.lock();
            }
            // What was forwarded meanwhile is handed over at once; what was
            // stored is read in the next gap.
            noticed(modem, modem.session->takeNoticed(false));
            noteHealth(modem);
            modem.busy = false;
            if (sent.result == Handover::Lost) {
                // Not handed over: set this modem aside, and the number goes
                // to another.
                setAside(modem, modem.session->reason());
                m_changed.notify_all();
                continue;
            }
            if (single && sent.result == Handover::Gone && modem.session->state() == kGone)
                setAside(modem, modem.session->reason()); // asked again from now on
            m_changed.notify_all();
            return sent;
        }
        if (single && usable(m_modems.front())) {
            // The device's thread tends the store or asks its health, and
            // gives way after the command under way.
            waited = true;
            ++m_sendsWaiting;
            m_changed.wait_for(lock, milliseconds(20));
            --m_sendsWaiting;
            continue;
        }
        if (single && m_modems.front().away) {
            // Its modem was not back in time: fails at once until it is.
            Sent gone;
            gone.result = Handover::Gone;
            gone.device = m_modems.front().session->device();
            gone.deviceNumber = 0;
            gone.reason = std::string(kGoneText) + " (" + gone.device + ")";
            return gone;
        }
        const bool anotherWillBeFree =
            !single && std::any_of(m_modems.begin(), m_modems.end(), [](const Modem &m) { return m.busy && usable(m); });
        if (anotherWillBeFree) {
            // A modem in use by another send, or by its thread, which
            // gives way.
            waited = true;
            ++m_sendsWaiting;
            m_changed.wait_for(lock, milliseconds(100));
            --m_sendsWaiting;
            continue;
        }
        // No modem left that may take it (gone, its registration lost, or
        // held): wait for one to come back.
        waited = true;
        Sent back = waitForOneBack(lock, stop);
        if (back.result != Handover::Lost)
            return back;
    }
}

} // namespace sms
