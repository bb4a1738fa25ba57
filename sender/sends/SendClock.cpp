#include "sender/sends/SendClock.h"

#include <QDateTime>
#include <QTimer>

namespace {

// A wait of hours is looked at again each minute: the system's clock may
// have been set, or the computer slept, meanwhile.
constexpr qint64 kLookAgainMs = 60 * 1000;

SendClock *g_testClock = nullptr;

class SystemTimer : public SendClock::Timer
{
public:
    explicit SystemTimer(std::function<void()> due) : m_due(std::move(due))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    }
    void start(qint64 at) override
    {
        m_at = at;
        m_active = true;
        look();
    }
    void stop() override
    {
        m_active = false;
        m_timer.stop();
    }
    bool active() const override { return m_active; }

private:
    void look()
    {
        if (!m_active)
            return;
        const qint64 left = m_at - QDateTime::currentMSecsSinceEpoch();
        if (left > 0) {
            m_timer.start(static_cast<int>(qMin(left, kLookAgainMs)));
            return;
        }
        m_active = false;
        m_due();
    }

    std::function<void()> m_due;
    QTimer m_timer;
    qint64 m_at = 0;
    bool m_active = false;
};

} // namespace

qint64 SystemClock::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<SendClock::Timer> SystemClock::timer(std::function<void()> due)
{
    return std::make_unique<SystemTimer>(std::move(due));
}

SendClock &sendClock()
{
    static SystemClock system;
    return g_testClock ? *g_testClock : system;
}

void setSendClockForTesting(SendClock *clock)
{
    g_testClock = clock;
}

SendClock *sendClockForTesting()
{
    return g_testClock;
}
