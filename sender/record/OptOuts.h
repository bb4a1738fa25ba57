#pragma once

#include <QString>

// Members who asked to be left out, by a reply: the rule that tells such a
// reply, and the form in which their numbers are compared.
namespace OptOuts {

// A reply that contains "退订", or that is, trimmed and with full-width
// letters folded, "TD", "T", "N" or "拒收" in any letter case.
bool asksToBeLeftOut(const QString &reply);

// A number as numbers are compared: digits only, without a leading "+",
// "0086" or the "86" of an international Chinese mobile number.
QString comparable(const QString &number);

// The words of the send log for a number left out.
inline const QString kLeftOutText = QStringLiteral("已退订,未发送");

} // namespace OptOuts
