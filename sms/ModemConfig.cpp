#include "sms/ModemConfig.h"

#include "platform/core/IniFile.h"
#include "sms/sms.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sms {
namespace {

QString defaultDevice(int port)
{
#if defined(_WIN32)
    if (port >= 1)
        return QStringLiteral("COM%1").arg(port);
    return QString();
#else
    if (port == 0)
        return QStringLiteral("/dev/ircomm0");
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

std::chrono::milliseconds seconds(const platform::IniFile &ini, const char *key, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const double value = ini.readString(QStringLiteral("Timeouts"), QLatin1String(key)).toDouble(&ok);
    if (!ok || value <= 0 || value > 600)
        return fallback;
    return std::chrono::milliseconds(static_cast<long long>(value * 1000));
}

} // namespace

QString libraryFolder()
{
#if defined(_WIN32)
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&Sms_Connection), &module);
    ::GetModuleFileNameW(module, path, MAX_PATH);
    const QString file = QString::fromWCharArray(path);
#else
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&Sms_Connection), &info) == 0 || !info.dli_fname)
        return QString();
    const QString file = QFile::decodeName(info.dli_fname);
#endif
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath() + QLatin1Char('/'));
}

ModemConfig modemConfigFor(int port)
{
    if (port < 0)
        throw std::runtime_error("端口号 " + std::to_string(port) + " 无效");
    const platform::IniFile ini(libraryFolder() + QStringLiteral("sms.ini"));
    ModemConfig config;
    config.device = ini.readString(QStringLiteral("Ports"), QString::number(port));
    if (config.device.isEmpty())
        config.device = defaultDevice(port);
    if (config.device.isEmpty())
        throw std::runtime_error("端口号 " + std::to_string(port) + " 没有对应的设备");
    config.command = seconds(ini, "CommandSeconds", config.command);
    config.send = seconds(ini, "SendSeconds", config.send);
    return config;
}

} // namespace sms
