#pragma once

#include <QString>
#include <QStringList>

// The items of a number list as the sends take them: everything before
// each ASCII comma, and what follows the last one unless it is empty.
QStringList numberItems(const QString &numbers);
// The same, each trimmed, as the web send records them.
QStringList trimmedNumberItems(const QString &numbers);
