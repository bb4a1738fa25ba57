#pragma once

#include <QString>
#include <QStringList>

// One send as the operator asked for it, built the same way for both
// channels: the text, and the numbers of the list as typed, split at each
// ASCII comma (a comma at the very end adds none) and each trimmed.
struct SendRequest
{
    static constexpr int kMessageLimit = 70; // bytes in code page 936

    QString text;
    QString typed;       // the number list as the operator typed it
    QStringList numbers; // its items, trimmed, in list order

    static SendRequest of(const QString &text, const QString &typedNumbers);
    // Why the text cannot go ("短信内容不能大于70!"); empty when it may.
    static QString refusal(const QString &text);
};
