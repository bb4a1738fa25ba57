/*
 * Finds the library's own folder through its module handle and reads INI values with the Windows
 * profile functions. Callers see UTF-8, the system calls take UTF-16.
 */
#include "sms/LibraryFiles.h"
#include "sms/Text.h"
#include "sms/sms.h"

#include <windows.h>

namespace sms {
namespace {

std::wstring wide(const std::string &utf8)
{
    const std::u16string text = utf16FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string utf8(const wchar_t *text)
{
    return utf8FromUtf16(std::u16string(text, text + ::wcslen(text)));
}

} // namespace

std::string libraryFolder()
{
    HMODULE module = nullptr;
    // An address inside this library selects its module rather than the program's. The reference
    // count is left unchanged, so the handle must not be freed.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&Sms_Connection), &module))
        return std::string();
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A path cut to fit returns the full size passed in, so MAX_PATH counts as a failure too.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    const std::string file = utf8(path);
    const std::size_t separator = file.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : file.substr(0, separator + 1);
}

std::string readProfileString(const std::string &file, const std::string &section, const std::string &key)
{
    // Holds 2047 characters and the terminator; a longer value is cut.
    wchar_t value[2048] = {};
    ::GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"", value, 2048, wide(file).c_str());
    return utf8(value);
}

} // namespace sms
