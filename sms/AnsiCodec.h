#pragma once

#include "sms/Text.h"

#include <string>

// The callers' texts are in code page 936; the library works in UTF-16.
namespace sms::ansi {

// Bytes that are no valid character become a replacement character.
std::u16string toUnicode(const std::string &bytes);
// Characters without a form in code page 936 become "?".
std::string fromUnicode(const std::u16string &text);
// The library's own texts (UTF-8), as its callers read them.
inline std::string inCodePage(const std::string &utf8)
{
    return fromUnicode(utf16FromUtf8(utf8));
}

} // namespace sms::ansi
