#pragma once

#include "platform/core/BackgroundCalls.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/channels/BalanceQuery.h"
#include "sender/channels/GatewayExchange.h"
#include "sender/settings/MemberListImport.h"
#include "sender/sends/ModemInbox.h"
#include "sender/channels/ModemLink.h"
#include "sender/sends/SendController.h"
#include "sender/record/SendRecordThread.h"
#include "sender/channels/SmsLibrary.h"
#include "sender/settings/StoredPassword.h"

#include <memory>
#include <vector>

namespace platform {
class SecretStore;
}

// Everything Ostrel's window works with, built here in a fixed order and
// ended here: the send record's thread, the lanes of the modem and the
// gateway, the member import, the gateway's proxy, the modem link, the
// gateway calls, the send controller, the inbox and the stored password.
// The window shows what they report and forwards what the operator does.
//
// The threads start first, while the window is built and before the
// network library loads (a thread created during a library's load waits
// for its end). They end first too: every call still running on a lane
// uses the proxy, the library and the record, which go after them.
class SenderParts
{
public:
    // `context` is the window: the callbacks of the parts run on its thread,
    // and only while it lives. `view` is how the send controller asks and
    // tells.
    SenderParts(SmsLibrary sms, platform::SecretStore &passwordStore, const char *smsVendor, QObject *context,
                SendController::View view);
    // What runs ends now, recorded as far as it came: a wait for the modem at
    // once, a gateway transfer at once (its numbers unknown). Then the lanes'
    // threads end, then what their calls used.
    ~SenderParts();
    SenderParts(const SenderParts &) = delete;
    SenderParts &operator=(const SenderParts &) = delete;

    const SmsLibrary &sms() const { return m_sms; }
    SendRecordThread &record() { return m_record; }
    MemberListImport &memberImport() { return m_memberImport; }
    platform::soap::THTTPRIO &rio() { return m_rio; }
    ModemLink &modem() { return m_modem; }
    const ModemLink &modem() const { return m_modem; }
    GatewayExchange &gateway() { return m_gateway; }
    BalanceQuery &balance() { return m_balance; }
    SendController &sends() { return m_sends; }
    const SendController &sends() const { return m_sends; }
    ModemInbox &inbox() { return m_inbox; }
    StoredPassword &password() { return m_password; }
    const StoredPassword &password() const { return m_password; }

    // A modem call (connect, disconnect) or a modem run is under way.
    bool modemBusy() const;
    // A gateway call is under way, a web send, or one waits for the password.
    bool gatewayBusy() const;
    // The window closes: nothing waits for a gateway call's answer any more.
    void cancelGatewayCalls() { m_gatewayCalls.cancel(); }

    // One lane per device of the port connected now, the first the modem's
    // own calls: each modem has a send of its own under way.
    void useModemLanes(int lanes);

private:
    // In the order they are built.
    const SmsLibrary m_sms;
    SendRecordThread m_record;
    MemberListImport m_memberImport;
    platform::BackgroundCalls m_modemCalls{QStringLiteral("modem calls")};
    platform::BackgroundCalls m_gatewayCalls{QStringLiteral("gateway calls")};
    std::vector<std::unique_ptr<platform::BackgroundCalls>> m_extraModemLanes;
    platform::soap::THTTPRIO m_rio;
    ModemLink m_modem;
    GatewayExchange m_gateway;
    BalanceQuery m_balance;
    SendController m_sends;
    ModemInbox m_inbox;
    StoredPassword m_password;
};
