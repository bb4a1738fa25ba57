#pragma once

#include <QString>

namespace platform {

// The folder of the running program, with its trailing separator. INI files
// and default files are located relative to it.
QString programFolder();

// The full path of a file named relative to the program folder. Names are
// written with "/" in the code and turned into the native separator here.
QString programFile(const QString &relativeName);

// Lets a test stand in a folder of its own for the program folder; an empty
// text goes back to the running program's folder.
void setProgramFolderForTesting(const QString &folder);

} // namespace platform
