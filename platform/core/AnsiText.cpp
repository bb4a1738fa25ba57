#include "platform/core/AnsiText.h"

#include "platform/core/TextConverter.h"

#include <algorithm>

namespace platform::ansi {
namespace {

constexpr const char *kCodePage = "CP936";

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
    TextConverter cv(kCodePage, "UTF-8");
    return cv.run(text.toUtf8(), QByteArrayLiteral("?"), utf8SequenceLength);
}

QString toUnicode(const QByteArray &bytes)
{
    TextConverter cv("UTF-8", kCodePage);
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
