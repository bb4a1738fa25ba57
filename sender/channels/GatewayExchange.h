#pragma once

#include "platform/core/BackgroundCalls.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform::soap {
class THTTPRIO;
}

// The web tab's two gateway calls, on the gateway's lane (a background
// call of its own, beside the modem's), and the rules by which their
// replies are read. Every call takes its endpoint as a value and sets up
// the proxy on the lane, right before it: the proxy is only ever used from
// there. A reply comes back as the window holds text: in code page 936,
// with "?" for what it cannot hold.
class GatewayExchange
{
public:
    using Replied = std::function<void(const platform::CallOutcome<QString> &)>;

    GatewayExchange(platform::soap::THTTPRIO &rio, platform::BackgroundCalls &lane);

    // Throws at once for a URL the proxy would not take, before anything
    // is queued or sent. `then` runs on `context`'s thread.
    void askBalance(QObject *context, const QString &url, const QString &uid, const QString &pwd, Replied then);

    // The send itself, made on the lane's thread (by the web send's call).
    QString sendMessages(const QString &url, const QString &uid, const QString &pwd, const QString &numbers,
                         const QString &content);

    platform::BackgroundCalls &lane() { return m_lane; }

    // What the operator gave after a call wanted credentials (for the
    // proxy, or the server, of `url`, in the scheme asked for): the proxy
    // takes them on the lane, before the calls queued after this.
    void giveCredentials(const QString &url, bool forProxy, const QString &challenge, const QString &user,
                         const QString &password);
    // Fields separated by "/": the third is the balance, given only when a
    // "/" follows it.
    static std::optional<QString> balanceIn(const QString &reply);

private:
    void prepare(const QString &url);

    platform::soap::THTTPRIO &m_rio;
    platform::BackgroundCalls &m_lane;
};
