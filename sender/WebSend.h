#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/SendRecord.h"

#include <QString>
#include <QStringList>

#include <functional>

class GatewayExchange;

// One send through the gateway: the whole list in one SendMessages call on
// the gateway's lane, its numbers recorded as sending before the call (one
// transaction) and with their outcome after it (one transaction, and their
// lines in the send log in one write), all off the window's thread. The
// reply comes back on the context's thread. A call the window's closing
// cuts off is recorded as unknown: the gateway may have taken it.
class WebSend
{
public:
    using Replied = std::function<void(const platform::CallOutcome<QString> &)>;

    WebSend(GatewayExchange &gateway, SendRecord &record);

    // `numbers` goes to the gateway as it stands; its items are what the
    // record holds. Throws at once for an endpoint the proxy would not take.
    void start(QObject *context, const QString &url, const QString &uid, const QString &pwd, const QString &numbers,
               const QString &content, Replied then);

    // The operator's words for a send's outcome.
    static QString acceptedText(const QString &reply) { return QStringLiteral("已提交: ") + reply; }

private:
    GatewayExchange &m_gateway;
    SendRecord &m_record;
};
