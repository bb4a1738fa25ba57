#include "sender/WebSend.h"

#include "platform/core/Failure.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/SoapExceptions.h"
#include "sender/GatewayExchange.h"
#include "sender/NumberItems.h"

namespace {

using platform::soap::EDOMParseError;
using platform::soap::ESOAPDomConvertError;
using platform::soap::ESOAPHTTPException;

QString failedText(const QString &why)
{
    return QStringLiteral("失败: ") + why;
}

QString unknownText(const QString &why)
{
    return SendRecord::kUnknownText + QStringLiteral(" (%1)").arg(why);
}

} // namespace

WebSend::WebSend(GatewayExchange &gateway, SendRecord &record) : m_gateway(gateway), m_record(record) {}

void WebSend::start(QObject *context, const QString &url, const QString &uid, const QString &pwd, const QString &numbers,
                    const QString &content, Replied then)
{
    platform::soap::THTTPRIO::checkURL(url);
    const QStringList items = trimmedNumberItems(numbers);
    GatewayExchange *gateway = &m_gateway;
    SendRecord *record = &m_record;
    const auto cancelled = m_gateway.lane().cancelFlag();
    m_gateway.lane().run(
        context,
        [gateway, record, cancelled, url, uid, pwd, numbers, content, items] {
            record->open();
            const SendRecord::Run run = record->begin(kWebChannel, content, items, SendState::Sending);
            QString reply;
            try {
                reply = gateway->sendMessages(url, uid, pwd, numbers, content);
            } catch (const platform::SilentAbort &) {
                if (cancelled->load())
                    record->outcomeOfAll(run, SendState::Unknown, QStringLiteral("已中止: 发送中关闭了窗口 (网关是否收到未知)"));
                else
                    record->outcomeOfAll(run, SendState::Failed, failedText(QStringLiteral("已取消")));
                throw;
            } catch (const ESOAPHTTPException &e) {
                // A status error is the gateway's answer; a transport failure
                // leaves the send unknown once the whole request went out.
                const bool mayHaveArrived = e.statusCode() == 0 && e.requestMayHaveArrived();
                record->outcomeOfAll(run, mayHaveArrived ? SendState::Unknown : SendState::Failed,
                                     mayHaveArrived ? unknownText(e.message()) : failedText(e.message()));
                throw;
            } catch (const EDOMParseError &e) {
                record->outcomeOfAll(run, SendState::Unknown, unknownText(e.message()));
                throw;
            } catch (const ESOAPDomConvertError &e) {
                record->outcomeOfAll(run, SendState::Unknown, unknownText(e.message()));
                throw;
            } catch (const std::exception &e) {
                // A fault, or an endpoint missing: the gateway did not take it.
                record->outcomeOfAll(run, SendState::Failed, failedText(platform::failureText(e)));
                throw;
            }
            if (GatewayExchange::sendAccepted(reply))
                record->outcomeOfAll(run, SendState::Sent, acceptedText(reply));
            else
                record->outcomeOfAll(run, SendState::Failed, failedText(reply));
            return reply;
        },
        std::move(then));
}
