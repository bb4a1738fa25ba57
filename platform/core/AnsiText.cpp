#include "platform/core/AnsiText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace platform::ansi {
namespace {

constexpr const char *kCodePage = "CP936";

class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; where a sequence cannot be converted,
    // `skip(in, left)` tells how many input bytes to drop and `replacement`
    // is written in their place.
    template<typename Skip>
    QByteArray run(const QByteArray &input, const QByteArray &replacement, Skip skip)
    {
        QByteArray out;
        if (!valid() || input.isEmpty())
            return out;
        out.reserve(input.size() * 2 + 16);
        char *in = const_cast<char *>(input.constData());
        size_t inLeft = static_cast<size_t>(input.size());
        char buffer[4096];
        while (inLeft > 0) {
            char *o = buffer;
            size_t oLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &in, &inLeft, &o, &oLeft);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - oLeft));
            if (rc != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: an unconvertible or incomplete sequence.
            const size_t drop = std::min(inLeft, skip(in, inLeft));
            in += drop;
            inLeft -= drop;
            out.append(replacement);
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

size_t utf8SequenceLength(const char *p, size_t left)
{
    const auto c = static_cast<unsigned char>(*p);
    size_t n = 1;
    if (c >= 0xF0)
        n = 4;
    else if (c >= 0xE0)
        n = 3;
    else if (c >= 0xC0)
        n = 2;
    return std::max<size_t>(1, std::min(n, left));
}

} // namespace

QByteArray fromUnicode(const QString &text)
{
    Converter cv(kCodePage, "UTF-8");
    return cv.run(text.toUtf8(), QByteArrayLiteral("?"), utf8SequenceLength);
}

QString toUnicode(const QByteArray &bytes)
{
    Converter cv("UTF-8", kCodePage);
    const QByteArray utf8 = cv.run(bytes, QByteArrayLiteral("?"), [](const char *, size_t) { return size_t(1); });
    return QString::fromUtf8(utf8);
}

int byteLength(const QString &text)
{
    return static_cast<int>(fromUnicode(text).size());
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString memoText(const QString &plainText)
{
    QString result;
    result.reserve(plainText.size() + 16);
    for (const QChar c : plainText) {
        if (c == QLatin1Char('\n'))
            result += QLatin1String("\r\n");
        else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            result += QLatin1String("\r\n");
        else
            result += c;
    }
    return result;
}

} // namespace platform::ansi
