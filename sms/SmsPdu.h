#pragma once

#include <optional>
#include <string>

namespace sms {

// An SMS-SUBMIT TPDU for AT+CMGS in PDU mode (3GPP TS 23.040, 27.005).
struct SubmitPdu
{
    std::string hex;    // the whole PDU in hexadecimal, service centre first
    int tpduLength = 0; // octets after the service centre, as AT+CMGS wants
};

// The number as it goes on the wire: blanks around it dropped, an optional
// leading "+", then 1 to 20 digits. nullopt for anything else.
std::optional<std::u16string> normalisedNumber(const std::u16string &number);

// Encodes the message for the number: the GSM 7-bit default alphabet when
// every character is in it (or its extension table), else UCS2. Uses the
// SIM's service centre. nullopt when the number is invalid or the text does
// not fit one message (160 septets, 70 UCS2 characters).
std::optional<SubmitPdu> encodeSubmit(const std::u16string &number, const std::u16string &text);

} // namespace sms
