#pragma once

#include "sender/sends/SendClock.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A clock a test moves: sends move it on (from any thread), and the test
// jumps it to the next timer when nothing else happens, so that a week of
// sending goes by in seconds. Timers run on the test's thread, when it
// asks for them.
class SimulatedClock : public SendClock
{
public:
    explicit SimulatedClock(const QDateTime &start) : m_now(start.toMSecsSinceEpoch()) {}
    ~SimulatedClock() override
    {
        for (SimulatedTimer *timer : m_timers)
            timer->m_clock = nullptr;
    }

    qint64 now() const override { return m_now.load(); }
    QDateTime dateTime() const { return QDateTime::fromMSecsSinceEpoch(now()); }
    void advance(qint64 ms) { m_now += ms; }
    void set(const QDateTime &at) { m_now = at.toMSecsSinceEpoch(); }

    std::unique_ptr<Timer> timer(std::function<void()> due) override
    {
        auto timer = std::make_unique<SimulatedTimer>(this, std::move(due));
        m_timers.push_back(timer.get());
        return timer;
    }

    // The earliest timer's moment; 0 when none is started.
    qint64 nextDue() const
    {
        qint64 next = 0;
        for (const SimulatedTimer *timer : m_timers) {
            if (timer->m_active && (next == 0 || timer->m_at < next))
                next = timer->m_at;
        }
        return next;
    }
    // Runs the timers whose moment has come.
    void runDue()
    {
        for (;;) {
            SimulatedTimer *due = nullptr;
            for (SimulatedTimer *timer : m_timers) {
                if (timer->m_active && timer->m_at <= now() && (!due || timer->m_at < due->m_at))
                    due = timer;
            }
            if (!due)
                return;
            due->m_active = false;
            due->m_due();
        }
    }
    // Moves to the earliest timer and runs it; false when none is started.
    bool jumpToNext()
    {
        const qint64 next = nextDue();
        if (next == 0)
            return false;
        if (next > now())
            m_now = next;
        runDue();
        return true;
    }

private:
    class SimulatedTimer : public Timer
    {
    public:
        SimulatedTimer(SimulatedClock *clock, std::function<void()> due) : m_clock(clock), m_due(std::move(due)) {}
        ~SimulatedTimer() override
        {
            if (m_clock)
                m_clock->m_timers.erase(std::find(m_clock->m_timers.begin(), m_clock->m_timers.end(), this));
        }
        void start(qint64 at) override
        {
            m_at = at;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool active() const override { return m_active; }

        SimulatedClock *m_clock;
        std::function<void()> m_due;
        qint64 m_at = 0;
        bool m_active = false;
    };

    std::atomic<qint64> m_now;
    std::vector<SimulatedTimer *> m_timers;
};
