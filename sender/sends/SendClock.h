#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QTimer;

// The time a modem run goes by: the journal's times, the SIMs' budgets, the
// sending hours and the waits. The program's is the system's clock; a test
// puts in its own, so that a week of sending runs in seconds.
class SendClock
{
public:
    virtual ~SendClock() = default;

    // Milliseconds since the epoch; from any thread.
    virtual qint64 now() const = 0;

    // Calls its function once the clock has reached a moment, on the thread
    // that made it, unless stopped first; a start replaces the one before.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void start(qint64 at) = 0;
        virtual void stop() = 0;
        virtual bool active() const = 0;
    };
    virtual std::unique_ptr<Timer> timer(std::function<void()> due) = 0;
};

// The system's clock. Its timers look again at least once a minute, so that
// a clock set forward, or a computer that slept, is noticed in time.
class SystemClock : public SendClock
{
public:
    qint64 now() const override;
    std::unique_ptr<Timer> timer(std::function<void()> due) override;
};

// The clock Ostrel's parts go by: the system's, or a test's.
SendClock &sendClock();
void setSendClockForTesting(SendClock *clock);
// A test's clock, or null.
SendClock *sendClockForTesting();
