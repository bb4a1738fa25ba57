#include "sms/ModemPool.h"

#include "sms/ModemReplies.h"

#include <algorithm>
#include <thread>

namespace sms {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a pool with no modem left tries its modems again.
constexpr milliseconds kRetryEvery{500};

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

ModemPool::ModemPool(const ModemConfig &config, int baud) : m_config(config), m_baud(baud) {}

ModemPool::~ModemPool() = default;

bool ModemPool::connect()
{
    const std::vector<std::string> &devices = m_config.devices;
    std::vector<std::unique_ptr<ModemSession>> sessions;
    for (const std::string &device : devices)
        sessions.push_back(std::make_unique<ModemSession>(forDevice(m_config, device), m_baud));
    std::vector<char> answered(sessions.size(), 0);
    if (sessions.size() == 1) {
        answered[0] = sessions[0]->connect();
    } else {
        // All at once: four mute modems cost one wait, not four.
        std::vector<std::thread> connecting;
        for (std::size_t i = 0; i < sessions.size(); ++i)
            connecting.emplace_back([&, i] { answered[i] = sessions[i]->connect(); });
        for (std::thread &t : connecting)
            t.join();
    }

    std::vector<std::string> chips;
    std::string missing;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        ModemSession &s = *sessions[i];
        if (answered[i]) {
            if (std::find(chips.begin(), chips.end(), s.chip()) == chips.end())
                chips.push_back(s.chip());
            continue;
        }
        // Why a modem did not come: "没有应答" for a mute one, else the reason,
        // which names the device.
        const std::string why = startsWith(s.reason(), "调制解调器没有应答") ? s.device() + " 没有应答" : s.reason();
        missing += "; " + why;
        m_reason += (m_reason.empty() ? "" : "; ") + why;
        if (m_transcript.empty())
            m_transcript = s.transcript();
        if (sessions.size() == 1)
            m_reason = s.reason();
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (answered[i])
            m_modems.push_back(Modem{std::move(sessions[i])});
    }
    if (m_modems.empty())
        return false;
    if (devices.size() == 1) {
        m_description = m_modems.front().session->chip();
    } else {
        std::string names;
        for (const std::string &chip : chips)
            names += (names.empty() ? "" : ", ") + chip;
        m_description = std::to_string(m_modems.size()) + "/" + std::to_string(devices.size()) + " 个: " + names + missing;
    }
    m_reason.clear();
    return true;
}

ModemState ModemPool::state() const
{
    return m_modems.size() == 1 ? m_modems.front().session->state() : m_status.state();
}

int ModemPool::secondsAway() const
{
    return m_modems.size() == 1 ? m_modems.front().session->secondsAway() : m_status.secondsAway();
}

ModemPool::Sent ModemPool::sendOn(std::size_t index, const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop,
                                  bool mayWait)
{
    ModemSession &session = *m_modems[index].session;
    Sent sent;
    sent.device = session.device();
    sent.result = session.send(to, pdu, stop, mayWait);
    if (sent.result != kSent) {
        sent.reason = session.reason();
        sent.transcript = session.transcript();
    }
    return sent;
}

int ModemPool::takeFree(std::unique_lock<std::mutex> &)
{
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        if (!m_modems[i].busy && !m_modems[i].away) {
            m_modems[i].busy = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

template<typename Ask> int ModemPool::firstBack(std::unique_lock<std::mutex> &lock, Ask ask)
{
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        Modem &modem = m_modems[i];
        if (modem.busy || !modem.away)
            continue;
        modem.busy = true;
        lock.unlock();
        const bool back = ask(*modem.session);
        lock.lock();
        if (back) {
            modem.away = false;
            return static_cast<int>(i);
        }
        modem.busy = false;
    }
    return -1;
}

int ModemPool::takeOneBack(std::unique_lock<std::mutex> &lock)
{
    const int index = firstBack(lock, [](ModemSession &session) { return session.answersAgain(); }); // no wait
    if (index >= 0 && m_status.state() != kReady)
        m_status.enter(kReady);
    return index;
}

ModemPool::Sent ModemPool::waitForOneBack(std::unique_lock<std::mutex> &lock, const std::atomic<bool> &stop)
{
    Sent failed;
    failed.result = kNotSent;
    failed.reason = std::string(kGoneText) + " (" + m_config.devices.front() + " …)";
    if (m_config.reconnect.count() == 0 || m_status.state() == kGone)
        return failed;
    m_recovering = true;
    m_status.enter(kWaiting);
    const Clock::time_point deadline = Clock::now() + m_config.reconnect;
    for (;;) {
        if (stop.load()) {
            m_recovering = false;
            m_status.enter(kReady);
            m_changed.notify_all();
            failed.result = kStopped;
            failed.reason = kStoppedWaitingText;
            return failed;
        }
        if (Clock::now() >= deadline) {
            m_recovering = false;
            m_status.enter(kGone);
            m_changed.notify_all();
            return failed;
        }
        const Clock::time_point roundStarted = Clock::now();
        const int index = firstBack(lock, [&stop](ModemSession &session) { return session.tryComeBack(stop); });
        if (index >= 0) {
            m_modems[static_cast<std::size_t>(index)].busy = false; // for the send to take
            m_recovering = false;
            m_status.enter(kReady);
            m_changed.notify_all();
            failed.result = kLostBeforeHandover; // not a failure: try again
            return failed;
        }
        m_changed.wait_until(lock, std::min(deadline, roundStarted + kRetryEvery), [&] { return stop.load(); });
    }
}

ModemPool::Sent ModemPool::send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop)
{
    // One device: its session as it stands, which waits for its modem.
    if (m_modems.size() == 1)
        return sendOn(0, to, pdu, stop, true);

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        int index = takeFree(lock);
        if (index < 0)
            index = takeOneBack(lock);
        if (index >= 0) {
            lock.unlock();
            Sent sent = sendOn(static_cast<std::size_t>(index), to, pdu, stop, false);
            lock.lock();
            Modem &modem = m_modems[static_cast<std::size_t>(index)];
            modem.busy = false;
            if (sent.result == kLostBeforeHandover) {
                // Not handed over: set this modem aside, and the number goes
                // to another.
                modem.away = true;
                m_changed.notify_all();
                continue;
            }
            m_changed.notify_all();
            return sent;
        }
        const bool anotherWillBeFree =
            std::any_of(m_modems.begin(), m_modems.end(), [](const Modem &m) { return m.busy && !m.away; });
        if (anotherWillBeFree || m_recovering) {
            // A modem in use by another send, or one being brought back.
            m_changed.wait_for(lock, milliseconds(100));
            if (stop.load() && m_recovering) {
                Sent stopped;
                stopped.result = kStopped;
                stopped.reason = kStoppedWaitingText;
                return stopped;
            }
            continue;
        }
        // No modem left: wait for one to come back.
        Sent waited = waitForOneBack(lock, stop);
        if (waited.result != kLostBeforeHandover)
            return waited;
    }
}

} // namespace sms
