/*
 * Converts between UTF-8 and UTF-16, trims blanks and writes milliseconds as seconds. Both
 * conversions go through a single code point at a time, which one of two append helpers encodes.
 * Malformed input does not fail: it becomes U+FFFD and the conversion goes on.
 */
#include "sms/Text.h"

namespace sms {
namespace {

// Compares with fixed characters, so neither the locale nor a negative char from a UTF-8 byte
// matters.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; the caller has replaced those. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Above 0xFFFF a pair is needed: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
void appendUtf16(std::u16string &out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

} // namespace

std::string trimmed(const std::string &text)
{
    return trimmedBy(text, isBlank);
}

std::u16string utf16FromUtf8(const std::string &text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes. Anything lower is an overlong form,
        // such as E0 80 80 for 0, and is replaced.
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            more = 1, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            more = 2, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            more = 3, c = lead & 0x07, least = 0x10000;
        } else {
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        // Stops at the first byte that does not continue the sequence, and reading resumes there.
        // E4 BD 41 gives one U+FFFD and keeps the "A".
        std::size_t j = i + 1;
        for (; more > 0 && j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80; --more, ++j)
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        if (more > 0 || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            c = kReplacement;
        appendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string utf8FromUtf16(const std::u16string &text)
{
    std::string out;
    // Enough for any text: a unit takes at most three bytes, a pair four.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is joined; a lone one becomes U+FFFD, since
        // UTF-8 may not carry it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string secondsText(long long milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    long long fraction = milliseconds % 1000;
    if (fraction > 0) {
        // Adding 1000 keeps the leading zeros: 1050 ms leaves 50, then "050", then "05", so
        // "1.05". 2000 ms gives "2".
        std::string digits = std::to_string(1000 + fraction).substr(1); // "050"
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

} // namespace sms
