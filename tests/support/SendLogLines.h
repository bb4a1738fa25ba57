#pragma once

#include <QFile>
#include <QStringList>

// The lines of a send log as a test compares them: without the byte order
// mark, the header and each line's time.
inline QStringList sendLogLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    for (QString &line : lines)
        line = line.section(QLatin1Char(','), 1);
    return lines;
}
