#include "platform/core/ProgramFolder.h"

namespace platform::detail {

// Windows keeps the files of old programs beside them: where an operator
// may not write under Program Files, the system redirects the writes into
// a per-user copy of the folder (the virtual store). The program folder is
// the data folder there.
QString ownDataFolder()
{
    return QString();
}

bool mayWriteFolder(const QString &)
{
    return true;
}

} // namespace platform::detail
