#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QUuid>

#include <shlobj.h>
#include <windows.h>

namespace platform::detail {
namespace {

QString knownFolder(REFKNOWNFOLDERID id, DWORD flags = 0)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, flags, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return folder;
}

bool isInside(const QString &folder, const QString &parent)
{
    if (parent.isEmpty())
        return false;
    const QString inner = QDir::cleanPath(QDir::fromNativeSeparators(folder)) + QLatin1Char('/');
    const QString outer = QDir::cleanPath(parent) + QLatin1Char('/');
    return inner.startsWith(outer, Qt::CaseInsensitive);
}

} // namespace

// Each operator's files go to the roaming application data of their own
// account, %APPDATA%\ostrel-suite. Empty when the system names no such
// folder.
QString ownDataFolder()
{
    const QString appData = knownFolder(FOLDERID_RoamingAppData, KF_FLAG_CREATE);
    return appData.isEmpty() ? QString() : appData + QStringLiteral("/ostrel-suite");
}

// A folder under Program Files is the installed program's, shared by every
// operator of the computer: never one operator's data folder, even for an
// account that may write there (an administrator's; Wine keeps no access
// rights at all), and Windows keeps no per-user copy of it for a program
// that declares itself, as MinGW's default manifest does. Any other folder
// (one the operator built or copied the programs into, the demonstration's)
// is, where a file can be made in it.
bool mayWriteFolder(const QString &folder)
{
    if (isInside(folder, knownFolder(FOLDERID_ProgramFiles)) || isInside(folder, knownFolder(FOLDERID_ProgramFilesX86)))
        return false;
    const QString probe = QDir::toNativeSeparators(
        QDir(folder).filePath(QStringLiteral(".write-test-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(probe.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

} // namespace platform::detail
