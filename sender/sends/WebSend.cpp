#include "sender/sends/WebSend.h"

#include "platform/core/Failure.h"
#include "platform/soap/SoapExceptions.h"
#include "sender/channels/GatewayExchange.h"
#include "sender/record/SendRecordThread.h"

namespace {

using platform::soap::ECredentialsWanted;
using platform::soap::EDOMParseError;
using platform::soap::ESOAPDomConvertError;
using platform::soap::ESOAPHTTPException;

} // namespace

WebSend::WebSend(GatewayExchange &gateway, SendRecordThread &record) : m_gateway(gateway), m_record(record) {}

void WebSend::call(QObject *context, std::shared_ptr<const SendRecord::Run> run, bool again, const QString &url,
                   const QString &uid, const QString &pwd, const QString &tos, const QString &content, Replied then)
{
    GatewayExchange *gateway = &m_gateway;
    SendRecordThread *record = &m_record;
    const auto cancelled = m_gateway.lane().cancelFlag();
    m_gateway.lane().run(
        context,
        [gateway, record, cancelled, run, again, url, uid, pwd, tos, content] {
            const auto recordAll = [record, &run](const SendOutcome &outcome) {
                record->wait([&](SendRecord &r) { r.outcomeOfAll(*run, outcome); });
            };
            if (again)
                record->wait([&run](SendRecord &r) { r.sendingAll(*run); });
            Reply reply;
            try {
                reply.reply = gateway->sendMessages(url, uid, pwd, tos, content);
                reply.kind = Reply::Kind::Replied;
                recordAll(SendOutcome::ofGatewayReply(reply.reply));
                return reply;
            } catch (const platform::SilentAbort &) {
                // The window closed during the transfer: nobody waits for
                // the reply, and the gateway may have the request.
                if (cancelled->load())
                    recordAll(SendOutcome::cutOffByClosing());
                else
                    recordAll(SendOutcome::notSent(QStringLiteral("已取消")));
                throw;
            } catch (const ECredentialsWanted &e) {
                // Refused before it was taken: the numbers wait for the
                // operator's answer, unsent.
                record->wait([&run](SendRecord &r) { r.requeue(*run); });
                reply.kind = Reply::Kind::CredentialsWanted;
                reply.why = e.message();
                reply.wanted = CredentialsWanted{e.forProxy(), e.url(), e.challenge(), e.message()};
                return reply;
            } catch (const ESOAPHTTPException &e) {
                // A status error is the gateway's answer; a transport failure
                // leaves the send unknown once the whole request went out.
                const bool mayHaveArrived = e.statusCode() == 0 && e.requestMayHaveArrived();
                reply.kind = mayHaveArrived ? Reply::Kind::Unknown : Reply::Kind::Failed;
                reply.why = e.message();
            } catch (const EDOMParseError &e) {
                reply.kind = Reply::Kind::Unknown; // it answered, with what no one can read
                reply.why = e.message();
            } catch (const ESOAPDomConvertError &e) {
                reply.kind = Reply::Kind::Unknown;
                reply.why = e.message();
            } catch (const std::exception &e) {
                // A fault, or an endpoint missing: the gateway did not take it.
                reply.kind = Reply::Kind::Failed;
                reply.why = platform::failureText(e);
            }
            recordAll(SendOutcome::ofGatewayFailure(reply.why, reply.kind == Reply::Kind::Unknown));
            return reply;
        },
        [then = std::move(then)](const platform::CallOutcome<Reply> &outcome) {
            Reply reply;
            try {
                reply = outcome.get();
            } catch (const platform::SilentAbort &) {
                return; // cancelled: nothing to tell
            } catch (const std::exception &e) {
                // The record could not be written.
                reply.kind = Reply::Kind::Failed;
                reply.why = platform::failureText(e);
            }
            then(reply);
        });
}
