#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/channels/CredentialRounds.h"

#include <QString>

#include <functional>
#include <optional>

class GatewayExchange;

// The account's balance from the gateway (GetUserInfo) on the gateway's
// lane, asking the operator for a user name and password where the gateway
// or a proxy wants them, as the web send does.
class BalanceQuery
{
public:
    // The balance, nullopt when the reply names none; or the failure, which
    // get() throws: the gateway's, or platform::SilentAbort when the
    // operator cancelled a credential prompt (nothing to show).
    using Answered = std::function<void(const platform::CallOutcome<std::optional<QString>> &)>;

    explicit BalanceQuery(GatewayExchange &gateway);

    // Throws at once for a URL the proxy would not take, before anything is
    // queued or sent. `answered` runs on `context`'s thread, unless the
    // context is gone or the lane cancelled meanwhile.
    void ask(QObject *context, const QString &url, const QString &uid, const QString &pwd, CredentialRounds::Ask askCredentials,
             Answered answered);

private:
    struct Query;
    void attempt(QObject *context, std::shared_ptr<Query> query);

    GatewayExchange &m_gateway;
};
