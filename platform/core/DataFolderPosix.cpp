#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

QString ownDataFolder()
{
    // The XDG base directory rule: an absolute $XDG_DATA_HOME, else
    // ~/.local/share.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/ostrel-suite");
}

bool mayWriteFolder(const QString &folder)
{
    // As this process acts (its effective user and groups), not as whoever
    // started it.
    return faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace platform::detail
