#pragma once

#include "sms/AtModem.h"

#include <string>

// Reading a modem's answers for the failure reasons and the chip's name.
namespace sms {

// A modem that was not back within ReconnectSeconds, and a wait for one
// that was stopped (UTF-8).
inline const char *const kGoneText = "短信猫没有响应,请检查后重新连接";
inline const char *const kStoppedWaitingText = "等待短信猫恢复时停止";

// The modem's bytes (ASCII, rarely Latin-1) as UTF-8.
std::string latin1(const std::string &bytes);

// What a modem's refusal means, in words, with its code: the common codes
// by their meaning (3GPP TS 27.005 3.2.5, 27.007 9.2), other network codes
// as "网络拒绝 (+CMS ERROR: 500)". UTF-8.
std::string refusal(const std::string &final);

// The information line of a command that answers with a prefix ("+CPIN:"),
// its value trimmed; other lines (notices, unsolicited codes) are not the
// command's.
std::string prefixedInformation(const AtModem::Reply &reply, const std::string &prefix);

// The text lines of an identification command (+CGMI, +CGMM): lines that
// are no result code of another command. Some modems prefix them.
std::string textInformation(const AtModem::Reply &reply, const std::string &prefix);

} // namespace sms
