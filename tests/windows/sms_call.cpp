// Calls the modem library's functions in the order given on the command
// line and prints one line per call, so that a test can drive sms.dll under
// Wine and read back what each call returned:
//
//   sms_call connect PORT BAUD     -> connect result=1 ms=812 chip=<hex> reserved=1 error=
//   sms_call send NUMBER TEXT      -> send result=0 ms=2004 error=<hex>
//   sms_call send-null             -> Sms_Send(NULL, NULL)
//   sms_call disconnect            -> disconnect result=1 ms=0
//   sms_call status                -> status result=2 away=12 limit=10
//   sms_call modem DEVICE          -> modem result=93 text=<hex>   (Sms_Modem)
//   sms_call hold DEVICE HELD      -> hold result=1
//   sms_call allow DEVICE UPTO     -> allow result=1               (Sms_Allow)
//   sms_call refusal               -> refusal result=21            (Sms_LastRefusal)
//   sms_call device-number         -> device-number result=1       (Sms_LastDeviceNumber)
//
// NUMBER and TEXT are code page 936 bytes in hexadecimal ("-" for none), and
// the library's texts come back the same way, so that no console or command
// line encoding stands between the test and the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

using Connection = int(__stdcall *)(const char *, int, int, char **, int *);
using Send = int(__stdcall *)(const char *, const char *);
using Disconnection = int(__stdcall *)(void);
using LastError = const char *(__stdcall *)(void);
using Status = int(__stdcall *)(int *, int *);
using Modem = int(__stdcall *)(int, char *, int);
using Hold = int(__stdcall *)(int, int);
using Allow = int(__stdcall *)(int, int);
using LastRefusal = int(__stdcall *)(void);
using LastDeviceNumber = int(__stdcall *)(void);

std::string fromHex(const char *hex)
{
    std::string out;
    if (std::strcmp(hex, "-") == 0)
        return out;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out += static_cast<char>(std::strtoul(pair, nullptr, 16));
    }
    return out;
}

std::string toHex(const char *bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char *p = bytes; p && *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// The folder of this program, where sms.dll is expected.
std::wstring ownFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A function of the library by its plain name, as callers look it up.
template<typename Function> Function resolve(HMODULE library, const char *name)
{
    // Through the generic function pointer type, which any function
    // pointer converts to and from without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

int usage()
{
    std::fputs("usage: sms_call (connect PORT BAUD | send NUMBER TEXT | send-null | disconnect | status | modem DEVICE"
               " | hold DEVICE HELD | allow DEVICE UPTO | refusal | device-number)...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    HMODULE library = ::LoadLibraryW((ownFolder() + L"sms.dll").c_str());
    if (!library) {
        std::fprintf(stderr, "cannot load sms.dll (error %lu)\n", ::GetLastError());
        return 1;
    }
    const auto connection = resolve<Connection>(library, "Sms_Connection");
    const auto send = resolve<Send>(library, "Sms_Send");
    const auto disconnection = resolve<Disconnection>(library, "Sms_Disconnection");
    const auto lastError = resolve<LastError>(library, "Sms_LastError");
    const auto status = resolve<Status>(library, "Sms_Status");
    const auto modem = resolve<Modem>(library, "Sms_Modem");
    const auto hold = resolve<Hold>(library, "Sms_Hold");
    const auto allow = resolve<Allow>(library, "Sms_Allow");
    const auto lastRefusal = resolve<LastRefusal>(library, "Sms_LastRefusal");
    const auto lastDeviceNumber = resolve<LastDeviceNumber>(library, "Sms_LastDeviceNumber");
    if (!connection || !send || !disconnection || !lastError || !status || !modem || !hold || !allow || !lastRefusal
        || !lastDeviceNumber) {
        std::fputs("sms.dll lacks an export\n", stderr);
        return 1;
    }

    for (int i = 1; i < argc; ++i) {
        const std::string verb = argv[i];
        const DWORD start = ::GetTickCount();
        if (verb == "connect" && i + 2 < argc) {
            char *chip = nullptr;
            int reserved = -1;
            const int result = connection("Ostrel", std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), &chip, &reserved);
            std::printf("connect result=%d ms=%lu chip=%s reserved=%d error=%s\n", result, ::GetTickCount() - start,
                        toHex(result ? chip : nullptr).c_str(), reserved, toHex(lastError()).c_str());
            i += 2;
        } else if (verb == "send" && i + 2 < argc) {
            const std::string number = fromHex(argv[i + 1]);
            const std::string text = fromHex(argv[i + 2]);
            const int result = send(number.c_str(), text.c_str());
            std::printf("send result=%d ms=%lu error=%s\n", result, ::GetTickCount() - start, toHex(lastError()).c_str());
            i += 2;
        } else if (verb == "send-null") {
            const int result = send(nullptr, nullptr);
            std::printf("send result=%d ms=%lu error=%s\n", result, ::GetTickCount() - start, toHex(lastError()).c_str());
        } else if (verb == "status") {
            int away = -1;
            int limit = -1;
            const int result = status(&away, &limit);
            std::printf("status result=%d away=%d limit=%d\n", result, away, limit);
        } else if (verb == "modem" && i + 1 < argc) {
            char text[512] = "unchanged";
            const int result = modem(std::atoi(argv[i + 1]), text, sizeof text);
            std::printf("modem result=%d text=%s\n", result, toHex(text).c_str());
            i += 1;
        } else if (verb == "hold" && i + 2 < argc) {
            const int result = hold(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            std::printf("hold result=%d\n", result);
            i += 2;
        } else if (verb == "allow" && i + 2 < argc) {
            const int result = allow(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            std::printf("allow result=%d\n", result);
            i += 2;
        } else if (verb == "refusal") {
            std::printf("refusal result=%d\n", lastRefusal());
        } else if (verb == "device-number") {
            std::printf("device-number result=%d\n", lastDeviceNumber());
        } else if (verb == "disconnect") {
            const int result = disconnection();
            std::printf("disconnect result=%d ms=%lu\n", result, ::GetTickCount() - start);
        } else {
            return usage();
        }
        std::fflush(stdout);
    }
    ::FreeLibrary(library);
    return 0;
}
