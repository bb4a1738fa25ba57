#include "sms/ModemPool.h"

#include "sms/ModemReplies.h"

#include <algorithm>

namespace sms {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the modems set aside are asked whether they are back, and the
// others whether they received anything.
constexpr milliseconds kAskEvery{500};
// How often a modem's store is read whole.
constexpr std::chrono::seconds kListEvery{60};
// Items received and not yet taken, at most.
constexpr std::size_t kMaxInbox = 4096;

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
    if (m_tending.joinable())
        m_tending.join();
}

std::string ModemPool::awayText(const ModemSession &session)
{
    // "没有应答" for a mute one, else the reason, which names the device.
    return session.problem() == Problem::NoAnswer ? session.device() + " 没有应答" : session.reason();
}

bool ModemPool::connect()
{
    for (const std::string &device : m_config.devices)
        m_modems.push_back(
            Modem{std::make_unique<ModemSession>(forDevice(m_config, device), m_baud), false, true, false, {}, {}, {}});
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
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        Modem &modem = m_modems[i];
        if (answered[i]) {
            modem.away = false;
            modem.connected = true;
            any = true;
            continue;
        }
        modem.why = awayText(*modem.session);
        m_reason += (m_reason.empty() ? "" : "; ") + modem.why;
        if (m_transcript.empty())
            m_transcript = modem.session->transcript();
        if (m_modems.size() == 1)
            m_reason = modem.session->reason();
    }
    if (!any)
        return false;
    m_reason.clear();
    const auto now = std::chrono::steady_clock::now();
    for (Modem &modem : m_modems)
        modem.listed = now; // the connect read the stores
    m_tending = std::thread([this] { tend(); });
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
    if (m_modems.size() == 1)
        return chips.empty() ? std::string() : chips.front();
    std::string names;
    for (const std::string &chip : chips)
        names += (names.empty() ? "" : ", ") + chip;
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

ModemState ModemPool::state() const
{
    return m_modems.size() == 1 ? m_modems.front().session->state() : m_status.state();
}

int ModemPool::secondsAway() const
{
    return m_modems.size() == 1 ? m_modems.front().session->secondsAway() : m_status.secondsAway();
}

void ModemPool::setAside(Modem &modem, const std::string &why)
{
    modem.away = true;
    modem.why = why.empty() ? modem.session->device() + " 没有应答" : why;
}

void ModemPool::received(const Modem &modem, std::vector<ModemSession::Incoming> items)
{
    for (ModemSession::Incoming &incoming : items) {
        // An item read again (the store read whole) that waits already is
        // not handed twice.
        const auto same = [&](const Item &item) {
            return item.device == modem.session->device() && item.index == incoming.index && item.pdu == incoming.pdu;
        };
        if (incoming.index >= 0
            && (std::any_of(m_inbox.begin(), m_inbox.end(), same)
                || std::any_of(m_handed.begin(), m_handed.end(), [&](const auto &handed) { return same(handed.second); })))
            continue;
        if (m_inbox.size() >= kMaxInbox)
            m_inbox.pop_front(); // a stored one is read again later; a forwarded one is lost
        m_inbox.push_back(Item{m_nextItem++, modem.session->device(), incoming.index, std::move(incoming.pdu)});
    }
}

void ModemPool::tend()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        // On its own beat: the sends' comings and goings do not wake it.
        m_ended.wait_for(lock, kAskEvery, [this] { return m_ending.load(); });
        for (Modem &modem : m_modems) {
            if (m_ending)
                break;
            if (modem.busy)
                continue;
            modem.busy = true;
            const bool connectedBefore = modem.connected;
            const bool away = modem.away;
            const std::vector<int> toRemove = std::move(modem.toRemove);
            modem.toRemove.clear();
            const auto now = std::chrono::steady_clock::now();
            const bool listAgain = now - modem.listed >= kListEvery;
            lock.unlock();
            bool back = false;
            std::vector<ModemSession::Incoming> items;
            if (away) {
                // A modem that answered once is asked without a wait where
                // its line stayed open; one that never did gets a connect.
                back = connectedBefore ? modem.session->cameBack(m_ending) : modem.session->connect(&m_ending);
            } else {
                for (const int index : toRemove)
                    modem.session->remove(index);
                // What the store holds is read whole now and then: a code
                // that came while the line was set again is not missed.
                items = listAgain ? modem.session->listStored() : std::vector<ModemSession::Incoming>();
                std::vector<ModemSession::Incoming> more =
                    modem.session->takeIncoming(m_ending, [this] { return m_sendsWaiting.load() > 0; });
                items.insert(items.end(), more.begin(), more.end());
            }
            lock.lock();
            modem.busy = false;
            if (listAgain && !away)
                modem.listed = now;
            if (!items.empty())
                received(modem, std::move(items));
            if (back) {
                modem.away = false;
                modem.connected = true;
                modem.why.clear();
                if (m_status.state() != kReady)
                    m_status.enter(kReady);
            }
            m_changed.notify_all();
        }
    }
}

std::optional<ModemPool::Item> ModemPool::peekReceived() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inbox.empty())
        return std::nullopt;
    return m_inbox.front();
}

std::optional<ModemPool::Item> ModemPool::takeReceived()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inbox.empty())
        return std::nullopt;
    Item item = std::move(m_inbox.front());
    m_inbox.pop_front();
    if (item.index >= 0)
        m_handed.emplace(item.id, item);
    return item;
}

void ModemPool::kept(int id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto handed = m_handed.find(id);
    if (handed == m_handed.end())
        return;
    for (Modem &modem : m_modems) {
        if (modem.session->device() == handed->second.device)
            modem.toRemove.push_back(handed->second.index);
    }
    m_handed.erase(handed);
}

ModemPool::Sent ModemPool::sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop,
                                  bool mayWait)
{
    ModemSession &session = *m_modems[index].session;
    Sent sent;
    sent.device = session.device();
    sent.result = session.send(to, pdu, stop, mayWait);
    sent.reference = session.lastReference();
    if (sent.result != Handover::Sent) {
        sent.reason = session.reason();
        sent.transcript = session.transcript();
    }
    return sent;
}

int ModemPool::takeFree()
{
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        if (!m_modems[i].busy && !m_modems[i].away) {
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
    failed.reason = std::string(kGoneText) + " (" + m_config.devices.front() + " …)";
    if (m_config.reconnect.count() == 0 || m_status.state() == kGone)
        return failed;
    if (m_status.state() != kWaiting)
        m_status.enter(kWaiting);
    const Clock::time_point deadline = Clock::now() + m_config.reconnect;
    const auto oneIsFree = [this] {
        return std::any_of(m_modems.begin(), m_modems.end(), [](const Modem &m) { return !m.away && !m.busy; });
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
            m_status.enter(kGone);
            m_changed.notify_all();
            return failed;
        }
        m_changed.wait_for(lock, milliseconds(50));
    }
    failed.result = Handover::Lost; // not a failure: take the one back
    return failed;
}

ModemPool::Sent ModemPool::send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool single = m_modems.size() == 1;
    for (;;) {
        const int index = takeFree();
        if (index >= 0) {
            lock.unlock();
            // One device: its session waits for its modem within the send.
            Sent sent = sendOn(static_cast<std::size_t>(index), to, pdu, stop, single);
            lock.lock();
            Modem &modem = m_modems[static_cast<std::size_t>(index)];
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
        if (single && !m_modems.front().away) {
            // The pool's own thread reads what it received, and gives way
            // after the item it reads.
            ++m_sendsWaiting;
            m_changed.wait_for(lock, milliseconds(20));
            --m_sendsWaiting;
            continue;
        }
        if (single) {
            // Its modem was not back in time: fails at once until it is.
            Sent gone;
            gone.result = Handover::Gone;
            gone.device = m_modems.front().session->device();
            gone.reason = std::string(kGoneText) + " (" + gone.device + ")";
            return gone;
        }
        const bool anotherWillBeFree =
            std::any_of(m_modems.begin(), m_modems.end(), [](const Modem &m) { return m.busy && !m.away; });
        if (anotherWillBeFree) {
            // A modem in use by another send, or by the pool's own thread,
            // which gives way.
            ++m_sendsWaiting;
            m_changed.wait_for(lock, milliseconds(100));
            --m_sendsWaiting;
            continue;
        }
        // No modem left: wait for one to come back.
        Sent waited = waitForOneBack(lock, stop);
        if (waited.result != Handover::Lost)
            return waited;
    }
}

} // namespace sms
