#include "sender/channels/GatewayExchange.h"

#include "platform/core/AnsiText.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/channels/Service.h"

#include <memory>

namespace {

QString inCodePage(const QString &reply)
{
    return platform::ansi::toUnicode(platform::ansi::fromUnicode(reply));
}

} // namespace

GatewayExchange::GatewayExchange(platform::soap::THTTPRIO &rio, platform::BackgroundCalls &lane) : m_rio(rio), m_lane(lane) {}

void GatewayExchange::prepare(const QString &url)
{
    m_rio.setURL(url);
    m_rio.HTTPWebNode.Agent = QStringLiteral("Borland SOAP 1.2");
    m_rio.HTTPWebNode.UseUTF8InHeader = true;
}

QString GatewayExchange::sendMessages(const QString &url, const QString &uid, const QString &pwd, const QString &numbers,
                                      const QString &content)
{
    prepare(url);
    return inCodePage(GetService1Soap(m_rio)->SendMessages(uid, pwd, numbers, content, QString()));
}

void GatewayExchange::askBalance(QObject *context, const QString &url, const QString &uid, const QString &pwd, Replied then)
{
    platform::soap::THTTPRIO::checkURL(url);
    m_lane.run(
        context,
        [this, url, uid, pwd] {
            prepare(url);
            return inCodePage(GetService1Soap(m_rio)->GetUserInfo(uid, pwd));
        },
        std::move(then));
}

void GatewayExchange::giveCredentials(const QString &url, bool forProxy, const QString &challenge, const QString &user,
                                      const QString &password)
{
    m_lane.runUnanswered([this, url, forProxy, credentials = platform::soap::Credentials{user, password, challenge}] {
        m_rio.giveCredentials(url, forProxy, credentials);
    });
}

std::optional<QString> GatewayExchange::balanceIn(const QString &reply)
{
    const QStringList fields = reply.split(QLatin1Char('/'));
    // Three fields and a "/" after the third: at least four parts.
    if (fields.size() < 4)
        return std::nullopt;
    return fields.at(2);
}
