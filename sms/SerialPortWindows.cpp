#include "sms/SerialPort.h"
#include "sms/Text.h"

#include <windows.h>

namespace sms {
namespace {

// "\\.\COM12": the form that also reaches ports above COM9.
std::wstring devicePath(const std::string &device)
{
    const std::u16string name = utf16FromUtf8(device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device);
    return std::wstring(name.begin(), name.end());
}

std::string openFailure(const std::string &device, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "无法打开端口 " + device + ": 没有这个端口";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return "端口 " + device + " 正被其他程序使用";
    default: return "无法打开端口 " + device + " (错误 " + std::to_string(error) + ")";
    }
}

constexpr DWORD kPollMs = 10;

class WindowsSerialPort : public SerialPort
{
public:
    ~WindowsSerialPort() override { close(); }

    void open(const std::string &device, int baud) override
    {
        close();
        // Share mode 0: the port is ours alone; a port in use fails here.
        m_handle = ::CreateFileW(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw PortError(openFailure(device, ::GetLastError()));
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(m_handle, &dcb)) {
            close();
            throw PortError(device + " 不是串口");
        }
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (!::SetCommState(m_handle, &dcb)) {
            close();
            throw PortError("无法设置线路 " + device + " (错误 " + std::to_string(::GetLastError()) + ")");
        }
        // A read returns on the first byte, at the latest after a few
        // milliseconds (read() does the longer waiting); a write that the
        // line does not take in 5 s fails.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = kPollMs;
        t.WriteTotalTimeoutConstant = 5000;
        if (!::SetCommTimeouts(m_handle, &t)) {
            close();
            throw PortError("无法设置线路 " + device + " (错误 " + std::to_string(::GetLastError()) + ")");
        }
        ::PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }

    void close() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    bool isOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }

    void write(const std::string &bytes) override
    {
        requireOpen();
        DWORD written = 0;
        if (!::WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            throw PortError("调制解调器已断开 (错误 " + std::to_string(::GetLastError()) + ")");
        if (written != static_cast<DWORD>(bytes.size()))
            throw PortError("端口不接受数据");
    }

    std::string read(std::chrono::milliseconds wait) override
    {
        requireOpen();
        // Returns as soon as anything arrived, at the latest after `wait`.
        // The wait goes in short reads rather than one read with the whole
        // time-out: not every serial driver returns on the first byte (Wine
        // waits out the time-out), and a modem's answer must not wait for it.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            char buffer[4096];
            DWORD got = 0;
            if (!::ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr))
                throw PortError("调制解调器已断开 (错误 " + std::to_string(::GetLastError()) + ")");
            if (got > 0)
                return std::string(buffer, got);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
        }
    }

    void discardInput() override
    {
        if (isOpen())
            ::PurgeComm(m_handle, PURGE_RXCLEAR);
    }

private:
    void requireOpen() const
    {
        if (!isOpen())
            throw PortError("the port is not open");
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<SerialPort> createSerialPort()
{
    return std::make_unique<WindowsSerialPort>();
}

} // namespace sms
