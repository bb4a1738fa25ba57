#include "sender/sends/NumberItems.h"

#include "platform/core/AnsiText.h"

QStringList numberItems(const QString &numbers)
{
    QStringList items = numbers.split(QLatin1Char(','));
    if (items.constLast().isEmpty())
        items.removeLast();
    return items;
}

QStringList trimmedNumberItems(const QString &numbers)
{
    QStringList items = numberItems(numbers);
    for (QString &item : items)
        item = platform::ansi::trimmed(item);
    return items;
}
