#pragma once

#include "sender/sends/SendClock.h"

#include <QDateTime>

#include <memory>

// The system's clock, going at its own pace, but set to another moment: a
// window test on the simulators meets the end of the sending hours in
// seconds, at whatever hour it runs.
class ShiftedClock : public SendClock
{
public:
    explicit ShiftedClock(const QDateTime &now) : m_shift(now.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) {}

    qint64 now() const override { return m_system.now() + m_shift; }
    std::unique_ptr<Timer> timer(std::function<void()> due) override
    {
        return std::make_unique<ShiftedTimer>(m_system.timer(std::move(due)), m_shift);
    }

private:
    class ShiftedTimer : public Timer
    {
    public:
        ShiftedTimer(std::unique_ptr<Timer> timer, qint64 shift) : m_timer(std::move(timer)), m_shift(shift) {}
        void start(qint64 at) override { m_timer->start(at - m_shift); }
        void stop() override { m_timer->stop(); }
        bool active() const override { return m_timer->active(); }

    private:
        std::unique_ptr<Timer> m_timer;
        qint64 m_shift;
    };

    SystemClock m_system;
    qint64 m_shift;
};
