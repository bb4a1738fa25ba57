/*
 * Finds the library's own folder through the dynamic linker and reads INI values through
 * platform::IniFile.
 */
#include "platform/core/IniFile.h"
#include "sms/LibraryFiles.h"
#include "sms/sms.h"

#include <dlfcn.h>

namespace sms {

std::string libraryFolder()
{
    Dl_info info{};
    // The address of a function in this library identifies its file; dladdr returns 0 on failure.
    if (::dladdr(reinterpret_cast<void *>(&Sms_Connection), &info) == 0 || !info.dli_fname)
        return std::string();
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    // The slash is kept: "/opt/app/libsms.so" gives "/opt/app/".
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string readProfileString(const std::string &file, const std::string &section, const std::string &key)
{
    const platform::IniFile ini(QString::fromStdString(file));
    return ini.readString(QString::fromStdString(section), QString::fromStdString(key)).toStdString();
}

} // namespace sms
