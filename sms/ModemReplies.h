#pragma once

#include "sms/AtModem.h"

#include <string>

// Reading a modem's answers for the failure reasons and the chip's name.
namespace sms {

// A modem that was not back within ReconnectSeconds, and a wait for one
// that was stopped (UTF-8).
inline const char *const kGoneText = "短信猫没有响应,请检查后重新连接";
inline const char *const kStoppedWaitingText = "等待短信猫恢复时停止";
// A send that found no modem to take it: the ones that answer have lost
// their registration, or the caller holds them (UTF-8).
inline const char *const kUnregisteredText = "短信猫没有注册到网络";
inline const char *const kHeldText = "短信猫已暂停发送";

// The modem's bytes (ASCII, rarely Latin-1) as UTF-8.
std::string latin1(const std::string &bytes);

// What a modem's refusal means, in words, with its code: the common codes
// by their meaning (3GPP TS 27.005 3.2.5, 27.007 9.2, and the network's
// refusals of a barred card, TS 24.011 Annex E), other network codes as
// "网络拒绝 (+CMS ERROR: 500)". UTF-8.
std::string refusal(const std::string &final);

// The information line of a command that answers with a prefix ("+CPIN:"),
// its value trimmed; other lines (notices, unsolicited codes) are not the
// command's.
std::string prefixedInformation(const AtModem::Reply &reply, const std::string &prefix);

// The number of a refusal's code: 21 for "+CMS ERROR: 21", 10 for
// "+CME ERROR: 10"; -1 for a bare "ERROR" or a code in words.
int refusalCode(const std::string &final);

// What AT+CSQ said of the signal: its <rssi> (0-31), 99 when unknown or
// not said.
int signalOf(const AtModem::Reply &reply);

// The registration an AT+CREG? answer ("+CREG: <n>,<stat>") or an
// unsolicited code ("+CREG: <stat>[,<lac>,<ci>]") tells, given the text
// after "+CREG:": 1 registered (home, roaming, or for SMS only), 0 not
// (searching, denied, emergency calls only), -1 unknown or not a
// registration at all.
int registrationOf(const std::string &value);
// The same of an AT+CREG? answer: its own line first, else the last code
// that came with it; -1 when none.
int registrationOf(const AtModem::Reply &reply);

// The IMSI of an AT+CIMI answer: 5 to 15 digits; empty for anything else.
std::string imsiOf(const AtModem::Reply &reply);

// The text lines of an identification command (+CGMI, +CGMM): lines that
// are no result code of another command. Some modems prefix them.
std::string textInformation(const AtModem::Reply &reply, const std::string &prefix);

} // namespace sms
