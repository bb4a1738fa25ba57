#pragma once

#include "platform/core/BackgroundCalls.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform::soap {
class THTTPRIO;
}

// The web tab's two gateway calls, off the window's thread, and the rules
// by which their replies are read. A reply comes back as the window holds
// text: in code page 936, with "?" for what it cannot hold.
class GatewayExchange
{
public:
    using Replied = std::function<void(const platform::CallOutcome<QString> &)>;

    GatewayExchange(platform::soap::THTTPRIO &rio, platform::BackgroundCalls &calls);

    // Each call points the proxy at `url` first: a URL it cannot take
    // throws at once, before anything is sent. `then` runs on `context`'s
    // thread.
    void send(QObject *context, const QString &url, const QString &uid, const QString &pwd, const QString &numbers,
              const QString &content, Replied then);
    void askBalance(QObject *context, const QString &url, const QString &uid, const QString &pwd, Replied then);

    // A send reply of fewer than 4 bytes (trimmed, in code page 936) is the
    // gateway's refusal; anything longer is its acceptance.
    static bool sendAccepted(const QString &reply);
    // Fields separated by "/": the third is the balance, given only when a
    // "/" follows it.
    static std::optional<QString> balanceIn(const QString &reply);

private:
    void prepare(const QString &url);

    platform::soap::THTTPRIO &m_rio;
    platform::BackgroundCalls &m_calls;
};
