// Code page 936 through the system's own tables, whatever the machine's
// ANSI code page is.
#include "sms/AnsiCodec.h"

#include <windows.h>

namespace sms::ansi {
namespace {

constexpr UINT kCodePage = 936;

} // namespace

std::u16string toUnicode(const std::string &bytes)
{
    // MultiByteToWideChar treats a size of 0 as an error, so empty input is answered here.
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    // The first call, without a buffer, only returns the length in UTF-16 units; the second fills
    // a string of that size.
    const int length = ::MultiByteToWideChar(kCodePage, 0, bytes.data(), size, nullptr, 0);
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    ::MultiByteToWideChar(kCodePage, 0, bytes.data(), size, reinterpret_cast<wchar_t *>(&text[0]), length);
    return text;
}

std::string fromUnicode(const std::u16string &text)
{
    if (text.empty())
        return {};
    // wchar_t has 16 bits on Windows, so the units can be read in place.
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int size = static_cast<int>(text.size());
    // Counted in bytes: one ASCII letter and one Chinese character are 2 units but 3 bytes.
    const int length = ::WideCharToMultiByte(kCodePage, 0, wide, size, nullptr, 0, "?", nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(kCodePage, 0, wide, size, &bytes[0], length, "?", nullptr);
    return bytes;
}

} // namespace sms::ansi
