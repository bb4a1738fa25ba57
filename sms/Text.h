#pragma once

#include <string>

// Small text helpers of the modem library, which keeps its text in
// std::string (bytes, or UTF-8 for messages) and std::u16string (UTF-16).
namespace sms {

inline bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The text without the leading and trailing characters for which
// `isBlank` holds.
template<typename String, typename IsBlank> String trimmedBy(const String &text, IsBlank isBlank)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Without leading and trailing blanks, tabs, CR and LF.
std::string trimmed(const std::string &text);

// Ill-formed input becomes U+FFFD.
std::u16string utf16FromUtf8(const std::string &text);
// Unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(const std::u16string &text);

// Milliseconds as seconds for a message: "5", "0.5", "2.25", whatever the
// locale's decimal sign.
std::string secondsText(long long milliseconds);

} // namespace sms
