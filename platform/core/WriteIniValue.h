#pragma once

#include <QString>

namespace platform {

// Writes one key of an INI file named relative to the data folder,
// opening and closing the file for this one call. A refused write throws
// Failure("Unable to write to <full path>") and writes nothing.
void WriteIniValue(const QString &fileName, const QString &section, const QString &key, const QString &value);

} // namespace platform
