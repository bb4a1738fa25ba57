#include "sender/channels/CredentialRounds.h"

#include "sender/channels/GatewayExchange.h"

void CredentialRounds::ask(GatewayExchange &gateway, const CredentialsWanted &wanted, const Ask &ask,
                           std::function<void(bool given)> then)
{
    ++m_asked;
    if (!ask) {
        then(false); // nobody to ask any more: the window went
        return;
    }
    ask(prompt(wanted.forProxy, wanted.url), [&gateway, wanted, then = std::move(then)](std::optional<Credentials> given) {
        if (!given) {
            then(false);
            return;
        }
        // A lane cancelled meanwhile (the window closed) runs nothing:
        // the answer never reaches the proxy.
        gateway.giveCredentials(wanted.url, wanted.forProxy, wanted.challenge, given->first, given->second);
        then(true);
    });
}

QString CredentialRounds::prompt(bool forProxy, const QString &url)
{
    return forProxy ? QStringLiteral("代理服务器要求输入用户名和密码才能访问 %1").arg(url)
                    : QStringLiteral("服务器 %1 要求输入用户名和密码").arg(url);
}
