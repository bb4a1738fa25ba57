#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The lines of a send log as a test compares them: without the byte order
// mark, the header, each line's time, and the run and place it comes from
// (its last two columns).
inline QStringList sendLogLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    static const QRegularExpression key(QStringLiteral(",\\d*,\\d*$"));
    for (QString &line : lines)
        line = line.section(QLatin1Char(','), 1).remove(key);
    return lines;
}
