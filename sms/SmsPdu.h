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
// SIM's service centre. With `requestReport` the network is asked for a
// status report (TP-SRR). nullopt when the number is invalid or the text
// does not fit one message (160 septets, 70 UCS2 characters).
std::optional<SubmitPdu> encodeSubmit(const std::u16string &number, const std::u16string &text, bool requestReport = false);

// A time stamp as the network gives it (TP-SCTS, TP-DT): local time of the
// service centre and its offset from UTC in quarters of an hour.
struct NetworkTime
{
    int year = 0; // four digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int quarters = 0; // offset from UTC, in quarters of an hour
    // "2026-12-19T10:00:05+08:00"
    std::string iso() const;
};

// What a modem received, decoded from its PDU (service centre first, as
// AT+CMGR, AT+CMGL, +CMT and +CDS give it).
struct StatusReport // SMS-STATUS-REPORT (TS 23.040 9.2.2.3)
{
    int reference = 0;        // TP-MR of the submit it reports on
    std::u16string recipient; // TP-RA, "+" for an international number
    NetworkTime submitted;    // TP-SCTS: when the service centre took the submit
    NetworkTime discharged;   // TP-DT: when it was delivered, or failed
    int status = 0;           // TP-ST
};
struct Deliver // SMS-DELIVER (TS 23.040 9.2.2.1)
{
    std::u16string sender; // TP-OA; digits, "+" for international, or an alphanumeric sender
    NetworkTime sent;      // TP-SCTS
    std::u16string text;   // this part's text (GSM 7-bit, UCS2; 8-bit data as hex)
    // A part of a longer message (concatenation, TS 23.040 9.2.3.24.1):
    // its reference, how many parts, which one (from 1). 1 of 1 otherwise.
    int concatReference = -1;
    int parts = 1;
    int part = 1;
};
struct Received
{
    enum class Kind { Deliver, StatusReport, Unreadable } kind = Kind::Unreadable;
    Deliver deliver;
    StatusReport report;
    std::string why; // Unreadable: what is wrong with it
};
// Decodes a received PDU in hexadecimal. Never throws: a PDU that is cut
// short, too long (over 200 octets) or of another type is Unreadable.
Received decodeReceived(const std::string &hex);

} // namespace sms
