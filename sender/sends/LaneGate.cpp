#include "sender/sends/LaneGate.h"

#include <QHash>

namespace {

class OpenGate : public LaneGate
{
public:
    bool steers() const override { return false; }
    void set(const QList<ModemLink::Device> &, const std::vector<bool> &, const std::vector<int> &) override {}
    void release() override {}
};

// Holds through Sms_Hold. A device's hold is set again whenever the library
// says it is not what was asked (a new connect clears holds).
class HoldGate : public LaneGate
{
public:
    explicit HoldGate(const SmsLibrary &sms) : m_sms(sms) {}
    bool steers() const override { return true; }
    void set(const QList<ModemLink::Device> &devices, const std::vector<bool> &takes, const std::vector<int> &) override
    {
        for (qsizetype i = 0; i < devices.size() && static_cast<std::size_t>(i) < takes.size(); ++i) {
            const ModemLink::Device &device = devices.at(i);
            const bool hold = !takes[static_cast<std::size_t>(i)];
            const auto asked = m_asked.constFind(device.number);
            if ((asked != m_asked.constEnd() && *asked == hold) && device.held == hold)
                continue;
            m_sms.Sms_Hold(device.number, hold ? 1 : 0);
            m_asked.insert(device.number, hold);
        }
    }
    void release() override
    {
        for (auto it = m_asked.constBegin(); it != m_asked.constEnd(); ++it) {
            if (it.value())
                m_sms.Sms_Hold(it.key(), 0);
        }
        m_asked.clear();
    }

private:
    const SmsLibrary &m_sms;
    QHash<int, bool> m_asked; // device number: held as last asked
};

} // namespace

std::unique_ptr<LaneGate> LaneGate::of(const SmsLibrary &sms)
{
    if (sms.Sms_Hold && ModemLink::tellsDevices(sms))
        return std::make_unique<HoldGate>(sms);
    return std::make_unique<OpenGate>();
}
