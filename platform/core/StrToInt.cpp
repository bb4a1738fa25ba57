/*
 * Parses in one pass: blanks, sign, base prefix, then digits accumulated in 64 bits and checked
 * against the 32-bit range. Every rejection throws the same Failure, which quotes the text
 * unchanged.
 */
#include "platform/core/StrToInt.h"

#include "platform/core/Failure.h"

#include <cstdint>

namespace platform {

int StrToInt(const QString &text)
{
    const Failure invalid(QStringLiteral("'%1' is not a valid integer value").arg(text));
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < text.size() && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a lone sign or prefix, such as "-" or "$".
    if (i == text.size())
        throw invalid;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" throws.
    // Hexadecimal follows the same limits, so "$FFFFFFFF" throws instead of wrapping to -1.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            throw invalid;
        value = value * base + d;
        // Checking after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits, however long the text is.
        if (value > limit)
            throw invalid;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace platform
