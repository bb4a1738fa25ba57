#include "sender/record/OptOuts.h"

#include "platform/core/AnsiText.h"

namespace OptOuts {

bool asksToBeLeftOut(const QString &reply)
{
    if (reply.contains(QStringLiteral("退订")))
        return true;
    QString folded;
    for (const QChar c : platform::ansi::trimmed(reply.trimmed())) {
        // Full-width forms (U+FF01..U+FF5E) as their ASCII letters.
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            folded += QChar(c.unicode() - 0xFF01 + 0x21);
        else
            folded += c;
    }
    folded = folded.trimmed().toUpper();
    return folded == QLatin1String("TD") || folded == QLatin1String("T") || folded == QLatin1String("N")
        || folded == QStringLiteral("拒收");
}

QString comparable(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c.isDigit() && c.unicode() < 0x80)
            digits += c;
    }
    if (digits.startsWith(QLatin1String("0086")))
        digits.remove(0, 4);
    else if (digits.startsWith(QLatin1String("86")) && digits.size() == 13)
        digits.remove(0, 2);
    return digits;
}

} // namespace OptOuts
