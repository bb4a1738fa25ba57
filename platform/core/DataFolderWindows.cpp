#include "platform/core/ProgramFolder.h"

#include <QDir>

#include <shlobj.h>
#include <windows.h>

namespace platform::detail {

// Each operator's files go to the roaming application data of their own
// account (%APPDATA%\ostrel-suite): the program folder under Program Files
// is shared by every operator of the computer, and Windows gives a program
// that declares itself (as MinGW's default manifest does) no per-user copy
// of it. Empty when the system names no such folder.
QString ownDataFolder()
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path)) + QStringLiteral("/ostrel-suite");
    ::CoTaskMemFree(path);
    return folder;
}

// The program folder is never an operator's data folder on Windows, even
// where the operator may write it (an administrator's account, or Wine,
// which keeps no access rights): the same rule for every account.
bool mayWriteFolder(const QString &)
{
    return false;
}

} // namespace platform::detail
