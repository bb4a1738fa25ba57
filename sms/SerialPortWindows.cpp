#include "sms/SerialPort.h"

#include <windows.h>

namespace sms {
namespace {

class WindowsSerialPort : public SerialPort
{
public:
    ~WindowsSerialPort() override { close(); }

    void open(const QString &device, int baud) override
    {
        close();
        // Share mode 0: the port is ours alone; a port in use fails here.
        const QString path = device.startsWith(QLatin1String("\\\\.\\")) ? device : QStringLiteral("\\\\.\\") + device;
        m_handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw PortError(device.toStdString() + ": cannot open (error " + std::to_string(::GetLastError()) + ")");
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(m_handle, &dcb)) {
            close();
            throw PortError(device.toStdString() + " is not a serial line");
        }
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        if (!::SetCommState(m_handle, &dcb)) {
            close();
            throw PortError(device.toStdString() + ": cannot set line settings");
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

    void write(const QByteArray &bytes) override
    {
        requireOpen();
        COMMTIMEOUTS t{};
        t.WriteTotalTimeoutConstant = 5000;
        ::SetCommTimeouts(m_handle, &t);
        DWORD written = 0;
        if (!::WriteFile(m_handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr)
            || written != static_cast<DWORD>(bytes.size()))
            throw PortError("the line does not take data");
    }

    QByteArray read(std::chrono::milliseconds wait) override
    {
        requireOpen();
        // Returns as soon as one byte arrived, at the latest after `wait`.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(wait.count() > 0 ? wait.count() : 1);
        ::SetCommTimeouts(m_handle, &t);
        char buffer[4096];
        DWORD got = 0;
        if (!::ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr))
            throw PortError("the line is gone");
        return QByteArray(buffer, static_cast<qsizetype>(got));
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
