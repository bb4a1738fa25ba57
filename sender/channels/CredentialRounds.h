#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class GatewayExchange;

// What the gateway, or a proxy before it, wants before it takes a call: a
// user name and password for `url`, in the scheme of `challenge`.
struct CredentialsWanted
{
    bool forProxy = false;
    QString url;
    QString challenge;
    QString why; // the refusal, shown once no round is left
};

// How one gateway call goes on when it wants a user name and password: the
// operator is asked, the proxy takes the answer on the gateway's lane (before
// the calls queued after it), and the call is made again, at most kRounds
// times; after that its refusal is shown. The balance query and the web send
// both go through it.
class CredentialRounds
{
public:
    using Credentials = std::pair<QString, QString>; // user name, password
    // Asks the operator with the prompt; the answer, or nullopt when they
    // cancelled.
    using Ask = std::function<void(const QString &prompt, std::function<void(std::optional<Credentials>)>)>;

    // The call may ask the operator once more.
    bool left() const { return m_asked < kRounds; }
    // Asks the operator through `ask` (none: as cancelled) and counts the
    // round. `then(true)` once the proxy of `gateway` has the answer, so that
    // the call can be made again; `then(false)` when the operator cancelled.
    void ask(GatewayExchange &gateway, const CredentialsWanted &wanted, const Ask &ask, std::function<void(bool given)> then);

    static constexpr int kRounds = 3;
    // The prompt's text.
    static QString prompt(bool forProxy, const QString &url);

private:
    int m_asked = 0;
};
