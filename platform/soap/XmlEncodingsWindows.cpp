// The encodings a document may declare, read through the system's code
// pages: libxml2 is built without iconv for Windows and knows only UTF-8,
// UTF-16 and the ISO 8859 family by itself.
#include "platform/soap/XmlEncodings.h"

#include <libxml/encoding.h>

#include <algorithm>
#include <string>
#include <windows.h>

namespace platform::soap {
namespace {

// Converts as much of `in` as makes whole characters and fits into `out`
// as UTF-8; libxml2 hands the rest over again.
template<UINT CodePage> int toUtf8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen)
{
    const auto *bytes = reinterpret_cast<const char *>(in);
    const int room = *outlen;
    *outlen = 0;
    // An input byte becomes at most 3 bytes of UTF-8 (a single byte the euro
    // sign, say; 2 bytes one character, 4 bytes a surrogate pair).
    int take = std::min(*inlen, room / 3);
    *inlen = 0;
    if (take == 0)
        return -1; // no room
    // A character cut at the end (up to 3 bytes of it, in GB18030) is left
    // for the next call.
    int units = 0;
    for (int back = 0; back <= 3 && back < take; ++back) {
        units = ::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes, take - back, nullptr, 0);
        if (units > 0) {
            take -= back;
            break;
        }
    }
    if (units <= 0)
        return -2; // no valid text
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes, take, wide.data(), units);
    const int written =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, reinterpret_cast<char *>(out), room, nullptr, nullptr);
    if (written <= 0)
        return -2;
    *inlen = take;
    *outlen = written;
    return written;
}

template<UINT CodePage> void add(std::initializer_list<const char *> names)
{
    if (!::IsValidCodePage(CodePage))
        return;
    for (const char *name : names)
        xmlNewCharEncodingHandler(name, &toUtf8<CodePage>, nullptr);
}

} // namespace

void registerSystemEncodings()
{
    add<936>({"GBK", "GB2312", "CP936", "WINDOWS-936", "X-GBK"});
    add<54936>({"GB18030"});
    add<950>({"BIG5", "CP950"});
    add<932>({"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"});
    add<949>({"EUC-KR", "CP949", "KS_C_5601-1987"});
    add<1250>({"WINDOWS-1250", "CP1250"});
    add<1251>({"WINDOWS-1251", "CP1251"});
    add<1252>({"WINDOWS-1252", "CP1252"});
}

} // namespace platform::soap
