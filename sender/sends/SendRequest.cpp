#include "sender/sends/SendRequest.h"

#include "platform/core/AnsiText.h"
#include "sender/sends/NumberItems.h"

SendRequest SendRequest::of(const QString &text, const QString &typedNumbers)
{
    return SendRequest{text, typedNumbers, trimmedNumberItems(typedNumbers)};
}

QString SendRequest::refusal(const QString &text)
{
    if (platform::ansi::byteLength(text) > kMessageLimit)
        return QStringLiteral("短信内容不能大于70!");
    return QString();
}
