#pragma once

#include <string>

namespace sms {

// An item received, as Sms_Received hands it over: one "name=value" line
// per field, decoded from `pdu` (hexadecimal). Names of devices and
// reasons are in code page 936; a message's sender and text are UTF-16 in
// hexadecimal, so that no character of theirs is lost or breaks a line.
std::string receivedLines(int id, const std::string &device, const std::string &pdu);

} // namespace sms
