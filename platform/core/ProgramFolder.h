#pragma once

#include <QString>

namespace platform {

// The folder of the running program, with its trailing separator. INI files
// and default files are located relative to it.
QString programFolder();

// The full path of a file named relative to the program folder. Names are
// written with "/" in the code and turned into the native separator here.
QString programFile(const QString &relativeName);

// The folder where the programs keep their files: the settings (msm.ini,
// InitDir/Init.ini), the member workbooks (Xls/) and the send logs. It is
// the program folder itself where this user may write it (a copied program
// folder, the demo folder; on Windows never one under Program Files).
// Otherwise it is a folder of the operator's own, $XDG_DATA_HOME/ostrel-suite
// (by default ~/.local/share/ostrel-suite), %APPDATA%\ostrel-suite on
// Windows. With its trailing separator.
QString dataFolder();

// The full path of a file named relative to the data folder.
QString dataFile(const QString &relativeName);

// Readies a data folder of the operator's own at a program's start, when
// that is where the files go: creates it, and fills it from the program
// folder's defaults, never replacing what is there. Xls/ and InitDir/ come
// over with their files; an msm.ini or InitDir/Init.ini that an earlier
// version left in the program folder comes over too, once, so nobody loses
// the settings. Failures here are no reason not to start: the first write
// of a setting reports them.
void prepareDataFolder();

// Lets a test stand in a folder of its own for the program folder (and so
// for the data folder); an empty text goes back to the running program's
// folder.
void setProgramFolderForTesting(const QString &folder);

namespace detail {
// The decision and the filling, with the folders given (for tests): the
// data folder for `programFolder` and the operator's own `ownFolder`.
QString dataFolderFor(const QString &programFolder, const QString &ownFolder);
void fillDataFolder(const QString &programFolder, const QString &ownFolder);
// The operator's own folder, and whether this user may write a folder
// (one file per platform).
QString ownDataFolder();
bool mayWriteFolder(const QString &folder);
} // namespace detail

} // namespace platform
