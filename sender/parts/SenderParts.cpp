#include "sender/parts/SenderParts.h"

namespace {

constexpr int kModemBaud = 9600;

} // namespace

SenderParts::SenderParts(SmsLibrary sms, platform::SecretStore &passwordStore, const char *smsVendor, QObject *context,
                         SendController::View view)
    : m_sms(std::move(sms))
    , m_modem(m_sms, m_modemCalls, smsVendor, kModemBaud)
    , m_gateway(m_rio, m_gatewayCalls)
    , m_balance(m_gateway)
    , m_sends(m_sms, m_modem, m_modemCalls, m_gateway, m_record, context, std::move(view))
    , m_inbox(m_sms, m_record, context)
    , m_password(passwordStore)
{
    // Closing the window ends a gateway transfer at once.
    m_rio.setCancelFlag(m_gatewayCalls.cancelFlag());
    // A test's clock is the journal's too: the SIMs' budgets are counted
    // from the journal's times.
    if (SendClock *clock = sendClockForTesting()) {
        m_record.request(
            nullptr,
            [clock](SendRecord &record) {
                record.setClockForTesting([clock] { return clock->now(); });
                return 0;
            },
            [](const platform::CallOutcome<int> &) {});
    }
}

SenderParts::~SenderParts()
{
    m_inbox.stop();
    m_sends.abandon();
    m_gatewayCalls.cancel();
    // The lanes' threads end before what their calls use: a modem command
    // within its own time limit, a cancelled transfer at once.
    for (auto lane = m_extraModemLanes.rbegin(); lane != m_extraModemLanes.rend(); ++lane)
        (*lane)->end();
    m_gatewayCalls.end();
    m_modemCalls.end();
    // No send runs now: the library may let go of the modems.
    m_modem.endConnection();
}

bool SenderParts::modemBusy() const
{
    return m_modemCalls.busy() || !m_sends.idle(SendController::Lane::Modem);
}

bool SenderParts::gatewayBusy() const
{
    return m_gatewayCalls.busy() || !m_sends.idle(SendController::Lane::Web) || m_password.awaited();
}

void SenderParts::useModemLanes(int lanes)
{
    m_extraModemLanes.clear();
    std::vector<platform::BackgroundCalls *> all{&m_modemCalls};
    for (int i = 1; i < lanes; ++i) {
        m_extraModemLanes.push_back(std::make_unique<platform::BackgroundCalls>(QStringLiteral("modem calls %1").arg(i + 1)));
        all.push_back(m_extraModemLanes.back().get());
    }
    m_sends.setModemLanes(std::move(all));
}
