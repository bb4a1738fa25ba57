// The system's own conversion tables (MultiByteToWideChar and
// WideCharToMultiByte), by code page number, instead of iconv, which
// Windows does not have. Code page 936 is named, never the machine's ANSI
// code page: the files are shared with the suite's other programs and
// machines, and they are in 936 whatever language a Windows is set to.
#include "platform/core/Failure.h"
#include "platform/core/TextConverter.h"

#include <QString>

#include <cstring>
#include <string>
#include <windows.h>

namespace platform::ansi {
namespace {

constexpr UINT kUtf16 = 1200;

struct CodePages
{
    UINT to;
    UINT from;
};

// The code page of one of the names iconv knows, as TextConverter's callers
// give them; 0 for a name without one.
UINT codePageNamed(const char *name)
{
    const QByteArray upper = QByteArray(name).toUpper();
    if (upper == "UTF-8")
        return CP_UTF8;
    if (upper == "UTF-16LE")
        return kUtf16;
    if (upper == "ASCII")
        return 20127;
    if (upper == "MACINTOSH")
        return 10000;
    if (upper == "GBK")
        return 936;
    if (upper.startsWith("CP")) {
        bool ok = false;
        const uint number = upper.mid(2).toUInt(&ok);
        return ok ? number : 0;
    }
    return 0;
}

bool available(UINT codePage)
{
    return codePage == kUtf16 || (codePage != 0 && ::IsValidCodePage(codePage));
}

// How many bytes the character at `p` takes in `codePage` (at least 1, at
// most `left`): the unit that converts or fails as a whole.
size_t unitLength(UINT codePage, const char *p, size_t left)
{
    const auto c = static_cast<unsigned char>(*p);
    size_t n = 1;
    if (codePage == kUtf16) {
        n = 2;
        if (left >= 4) {
            const unsigned unit = c | static_cast<unsigned char>(p[1]) << 8;
            if (unit >= 0xD800 && unit <= 0xDBFF)
                n = 4;
        }
    } else if (codePage == CP_UTF8) {
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
    } else if (::IsDBCSLeadByteEx(codePage, c)) {
        n = 2;
    }
    return std::max<size_t>(1, std::min(n, left));
}

// The bytes in `codePage` as UTF-16; false when they are no valid text
// there (one invalid byte fails the whole call).
bool decode(UINT codePage, const char *p, size_t size, std::wstring &out)
{
    out.clear();
    if (size == 0)
        return true;
    if (codePage == kUtf16) {
        if (size % 2 != 0)
            return false;
        out.resize(size / 2);
        std::memcpy(out.data(), p, size);
        return true;
    }
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, p, static_cast<int>(size), nullptr, 0);
    if (length <= 0)
        return false;
    out.resize(static_cast<size_t>(length));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, p, static_cast<int>(size), out.data(), length) == length;
}

// UTF-16 text in `codePage`; false when a character has no form there. No
// best fit ("é" as "e"): as iconv, a character is converted or refused.
bool encode(UINT codePage, const std::wstring &text, QByteArray &out)
{
    out.clear();
    if (text.empty())
        return true;
    if (codePage == kUtf16) {
        out = QByteArray(reinterpret_cast<const char *>(text.data()), static_cast<qsizetype>(text.size() * 2));
        return true;
    }
    const int size = static_cast<int>(text.size());
    const bool unicode = codePage == CP_UTF8;
    const DWORD flags = unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *usedDefaultOut = unicode ? nullptr : &usedDefault;
    const int length = ::WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault)
        return false;
    out.resize(length);
    return ::WideCharToMultiByte(codePage, flags, text.data(), size, out.data(), length, nullptr, usedDefaultOut) == length
        && !usedDefault;
}

bool convert(const CodePages &pages, const char *p, size_t size, QByteArray &out)
{
    std::wstring wide;
    return decode(pages.from, p, size, wide) && encode(pages.to, wide, out);
}

} // namespace

TextConverter::TextConverter(const char *to, const char *from)
{
    const CodePages pages{codePageNamed(to), codePageNamed(from)};
    if (!available(pages.to) || !available(pages.from)) {
        throw Failure(QStringLiteral("系统无法把文字从 %1 转换为 %2 (%3)")
                          .arg(QLatin1String(from), QLatin1String(to), QStringLiteral("no such code page")));
    }
    m_cd = new CodePages(pages);
}

TextConverter::~TextConverter()
{
    delete static_cast<CodePages *>(m_cd);
}

QByteArray TextConverter::run(const QByteArray &input, const QByteArray &replacement, Skip skip)
{
    const CodePages &pages = *static_cast<const CodePages *>(m_cd);
    QByteArray out;
    if (input.isEmpty())
        return out;
    // Text that converts whole in one call, as almost all does.
    if (convert(pages, input.constData(), static_cast<size_t>(input.size()), out))
        return out;
    // Else character by character: each that does not convert is replaced,
    // and `skip` tells how many input bytes go with it.
    out.clear();
    out.reserve(input.size() * 2 + 16);
    const char *in = input.constData();
    size_t left = static_cast<size_t>(input.size());
    QByteArray piece;
    while (left > 0) {
        const size_t unit = unitLength(pages.from, in, left);
        if (convert(pages, in, unit, piece)) {
            out += piece;
            in += unit;
            left -= unit;
            continue;
        }
        const size_t drop = std::min(left, std::max<size_t>(1, skip(in, left)));
        in += drop;
        left -= drop;
        out += replacement;
    }
    return out;
}

} // namespace platform::ansi
