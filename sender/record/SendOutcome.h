#pragma once

#include "sender/record/SendState.h"

#include <QString>

#include <optional>

// What became of one number, or of one gateway call's numbers: its state
// and the operator's words for it, as the send log's 结果 shows them. Both
// channels word their outcomes here, and only here.
struct SendOutcome
{
    SendState state = SendState::Failed;
    QString words;

    static inline const QString kSentText = QStringLiteral("已发送");
    static inline const QString kUnknownText = QStringLiteral("结果未知,可能已收到");
    static inline const QString kNotSentText = QStringLiteral("未发送");

    // 已发送, or the gateway's "已提交: reply".
    static SendOutcome sent(const QString &words = kSentText) { return {SendState::Sent, words}; }
    // The reason in words.
    static SendOutcome failed(const QString &reason) { return {SendState::Failed, reason}; }
    // 结果未知,可能已收到, with why when known.
    static SendOutcome unknown(const QString &why = QString()) { return {SendState::Unknown, withWhy(kUnknownText, why)}; }
    // 未发送, with why when known.
    static SendOutcome notSent(const QString &why = QString()) { return {SendState::NotSent, withWhy(kNotSentText, why)}; }

    // What the modem library's answer for one number means (its result, and
    // its reason where it failed).
    static SendOutcome ofModem(int result, const QString &reason);
    // The gateway's reply to a send: accepted or refused. A reply of fewer
    // than 4 bytes (trimmed, in code page 936) is its refusal; anything
    // longer is its acceptance.
    static bool isAcceptance(const QString &reply);
    static SendOutcome ofGatewayReply(const QString &reply);
    // The gateway call failed: `mayHaveArrived` when the request may have
    // reached the gateway all the same.
    static SendOutcome ofGatewayFailure(const QString &why, bool mayHaveArrived);
    // The window closed during the gateway call: it may have arrived.
    static SendOutcome cutOffByClosing();

    // Of a send log's 结果, the state it tells where a number may have the
    // text (sent, or unknown); nullopt for the others.
    static std::optional<SendState> mayHaveArrived(const QString &words);

private:
    static QString withWhy(const QString &words, const QString &why)
    {
        return why.isEmpty() ? words : words + QStringLiteral(" (%1)").arg(why);
    }
};
