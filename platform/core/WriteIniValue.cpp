/*
 * Looks up the data folder anew on each call, then leaves encoding, replacement and failures to
 * IniFile.
 */
#include "platform/core/WriteIniValue.h"

#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"

namespace platform {

void WriteIniValue(const QString &fileName, const QString &section, const QString &key, const QString &value)
{
    const IniFile ini(dataFile(fileName));
    ini.writeString(section, key, value);
}

} // namespace platform
