#pragma once

#include "sender/channels/CredentialRounds.h"
#include "sender/record/SendOutcome.h"
#include "sender/record/SendRecord.h"

#include <QString>

#include <functional>
#include <memory>

class GatewayExchange;
class SendRecordThread;

// One send through the gateway: the whole list in one SendMessages call on
// the gateway's lane. Its numbers are recorded as sending before the call
// (with the run, or again after credentials were asked for) and with their
// outcome after it, their lines in the send log in one write, all off the
// window's thread. A call the window's closing cuts off is recorded as
// unknown: the gateway may have taken it.
class WebSend
{
public:
    // What came of the call, as the window is to tell it.
    struct Reply
    {
        enum class Kind {
            Replied,           // the gateway answered: `reply` says whether it took the text
            Failed,            // it did not take it: `why`
            Unknown,           // the request may have reached it: `why`
            CredentialsWanted, // the server or a proxy wants a user name and password first: nothing sent yet
        };
        Kind kind = Kind::Failed;
        QString reply;
        QString why;
        // For CredentialsWanted: what the server or the proxy wants.
        CredentialsWanted wanted;
    };
    using Replied = std::function<void(const Reply &)>;

    WebSend(GatewayExchange &gateway, SendRecordThread &record);

    // The call for the run's numbers: `tos` goes to the gateway as it
    // stands. `again`: the numbers wait unsent (credentials were asked for)
    // and are recorded as sending first. `then` runs on `context`'s
    // thread.
    void call(QObject *context, std::shared_ptr<const SendRecord::Run> run, bool again, const QString &url, const QString &uid,
              const QString &pwd, const QString &tos, const QString &content, Replied then);

private:
    GatewayExchange &m_gateway;
    SendRecordThread &m_record;
};
