#include "sender/channels/BalanceQuery.h"

#include "platform/core/Failure.h"
#include "platform/soap/SoapExceptions.h"
#include "sender/channels/GatewayExchange.h"

#include <memory>

struct BalanceQuery::Query
{
    QString url;
    QString uid;
    QString pwd;
    CredentialRounds::Ask askCredentials;
    Answered answered;
    CredentialRounds rounds;
};

BalanceQuery::BalanceQuery(GatewayExchange &gateway) : m_gateway(gateway) {}

void BalanceQuery::ask(QObject *context, const QString &url, const QString &uid, const QString &pwd,
                       CredentialRounds::Ask askCredentials, Answered answered)
{
    auto query = std::make_shared<Query>();
    query->url = url;
    query->uid = uid;
    query->pwd = pwd;
    query->askCredentials = std::move(askCredentials);
    query->answered = std::move(answered);
    attempt(context, std::move(query));
}

void BalanceQuery::attempt(QObject *context, std::shared_ptr<Query> query)
{
    using Outcome = platform::CallOutcome<std::optional<QString>>;
    m_gateway.askBalance(
        context, query->url, query->uid, query->pwd, [this, context, query](const platform::CallOutcome<QString> &outcome) {
            try {
                query->answered(Outcome(GatewayExchange::balanceIn(outcome.get()), nullptr));
            } catch (const platform::soap::ECredentialsWanted &wanted) {
                if (!query->rounds.left()) {
                    query->answered(Outcome(std::nullopt, std::current_exception()));
                    return;
                }
                const CredentialsWanted asked{wanted.forProxy(), wanted.url(), wanted.challenge(), wanted.message()};
                query->rounds.ask(m_gateway, asked, query->askCredentials, [this, context, query](bool given) {
                    if (given)
                        attempt(context, query);
                    else
                        query->answered(Outcome(std::nullopt, std::make_exception_ptr(platform::SilentAbort())));
                });
            } catch (...) {
                query->answered(Outcome(std::nullopt, std::current_exception()));
            }
        });
}
