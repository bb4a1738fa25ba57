#include "sender/record/SendOutcome.h"

#include "platform/core/AnsiText.h"
#include "sms/sms.h"

namespace {

const QString kAcceptedPrefix = QStringLiteral("已提交: ");
const QString kCutOffText = QStringLiteral("已中止: 发送中关闭了窗口 (网关是否收到未知)");

} // namespace

SendOutcome SendOutcome::ofModem(int result, const QString &reason)
{
    switch (result) {
    case SMS_SENT: return sent();
    case SMS_MAYBE_SENT: return unknown(reason);
    case SMS_STOPPED: return notSent(reason);
    default: return failed(reason.isEmpty() ? QStringLiteral("发送失败 (%1)").arg(result) : reason);
    }
}

bool SendOutcome::isAcceptance(const QString &reply)
{
    return platform::ansi::byteLength(platform::ansi::trimmed(reply)) >= 4;
}

SendOutcome SendOutcome::ofGatewayReply(const QString &reply)
{
    if (isAcceptance(reply))
        return sent(kAcceptedPrefix + reply);
    return failed(QStringLiteral("失败: ") + reply);
}

SendOutcome SendOutcome::ofGatewayFailure(const QString &why, bool mayHaveArrived)
{
    if (mayHaveArrived)
        return unknown(why);
    return failed(QStringLiteral("失败: ") + why);
}

SendOutcome SendOutcome::cutOffByClosing()
{
    return {SendState::Unknown, kCutOffText};
}

std::optional<SendState> SendOutcome::mayHaveArrived(const QString &words)
{
    if (words == kSentText || words.startsWith(kAcceptedPrefix))
        return SendState::Sent;
    if (words.startsWith(kUnknownText) || words == kCutOffText)
        return SendState::Unknown;
    return std::nullopt;
}
