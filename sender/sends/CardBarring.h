#pragma once

#include <QString>

// The network's refusals that bar a SIM rather than a number (the RP-cause
// of 3GPP TS 24.011, as the modem gives it in +CMS ERROR): a card whose
// sends are refused so a few times in a row is set aside for the day, and
// its numbers go to the other cards.
namespace CardBarring {

// Refusals in a row that set a card aside.
constexpr int kInARow = 3;

// Whether the refusal (Sms_LastRefusal) is one of them.
bool bars(int refusal);
// What it means, in words; empty for the others.
QString reason(int refusal);

} // namespace CardBarring
