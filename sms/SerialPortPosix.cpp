/*
 * Drives a tty with termios and a non-blocking descriptor, so that waiting happens in poll().
 * Opening claims the line with flock, a UUCP lock file and TIOCEXCL before it changes any setting;
 * close() undoes what was claimed, also when opening fails halfway. Reads and writes need an open
 * port: a failed line throws PortError, a quiet one reads as empty. After such an error the
 * descriptor stays held until close(), the next open() or destruction.
 */
#include "sms/SerialPort.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sms {
namespace {

speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw PortError("不支持的波特率 " + std::to_string(baud));
    }
}

// "<what> <device>: <the system's reason>", from errno.
std::string describe(const char *what, const std::string &device)
{
    return what + device + ": " + std::strerror(errno);
}

// The device's own name, links followed ("ttyUSB0" for a link to it).
std::string deviceName(const std::string &device)
{
    // Resolving links gives one lock name per device, whichever path was used. A path that cannot
    // be resolved is used as given.
    char resolved[PATH_MAX];
    const std::string path = ::realpath(device.c_str(), resolved) ? std::string(resolved) : device;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A line whose far end hung up or whose device went away: the modem is gone.
bool isHangUp(int error)
{
    // Chooses only the wording; other errors end in a PortError too.
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// UUCP lock files ("LCK..ttyS0" with the holder's process id) keep other
// programs that follow the same convention off the line.
class UucpLock
{
public:
    ~UucpLock() { release(); }

    // Throws only for a live holder. Where no lock file can be made it returns with m_path empty,
    // and the port opens without one.
    void acquire(const std::string &device)
    {
        const std::string folder = lockFolder();
        if (folder.empty())
            return;
        const std::string path = folder + "/LCK.." + deviceName(device);
        // The first round may clear a stale file, the second then creates ours.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // O_EXCL tests and creates in one step, so two programs cannot both make the file.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char text[16];
                // Id 1234 becomes six spaces, the digits and a newline: 11 bytes.
                const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
                const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
                ::close(fd);
                if (written)
                    m_path = path;
                return;
            }
            if (errno != EEXIST)
                return; // a lock folder we may not write to: flock still guards
            if (heldByLiveProcess(path))
                throw PortError("端口 " + device + " 正被其他程序使用 (锁文件 " + path + ")");
            ::unlink(path.c_str()); // stale
        }
    }

    void release()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_path.clear();
    }

private:
    static std::string lockFolder()
    {
        for (const char *folder : {"/run/lock", "/var/lock"}) {
            if (::access(folder, W_OK) == 0)
                return folder;
        }
        return std::string();
    }

    // A file that cannot be opened or holds no positive number counts as not held, and so does our
    // own id; acquire() then unlinks it.
    static bool heldByLiveProcess(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            return false;
        const long pid = std::strtol(text, nullptr, 10);
        if (pid <= 0 || pid == getpid())
            return false;
        // Signal 0 delivers nothing and only tests for the process; EPERM means it exists under
        // another user.
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }

    std::string m_path;
};

class PosixSerialPort : public SerialPort
{
public:
    ~PosixSerialPort() override { close(); }

    void open(const std::string &device, int baud) override
    {
        // A descriptor still held on the same device would make the flock below fail.
        close();
        // Checked before the device is opened, so an unsupported rate leaves nothing to release.
        const speed_t speed = speedFor(baud);
        // No controlling terminal, and no wait for a carrier.
        m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw PortError(describe("无法打开端口 ", device));
        try {
            if (!::isatty(m_fd))
                throw PortError(device + " 不是串口");
            if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
                throw PortError("端口 " + device + " 正被其他程序使用");
            m_lock.acquire(device);
            // Further opens fail (root excepted). The mode belongs to the
            // line, not to this descriptor: only what this object set is
            // undone on close, never the mode another holder set.
            m_exclusive = ::ioctl(m_fd, TIOCEXCL) == 0;

            termios tio{};
            if (::tcgetattr(m_fd, &tio) != 0)
                throw PortError(describe("无法读取线路设置 ", device));
            ::cfmakeraw(&tio);
            // CSIZE covers several bits, so it is cleared before CS8 is set.
            tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
            tio.c_cflag |= CS8 | CLOCAL | CREAD; // modem-control lines ignored
            tio.c_iflag &= ~(IXON | IXOFF | IXANY);
            // With both at 0 a read does not wait for bytes; read() relies on poll() for that.
            tio.c_cc[VMIN] = 0;
            tio.c_cc[VTIME] = 0;
            ::cfsetispeed(&tio, speed);
            ::cfsetospeed(&tio, speed);
            if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
                throw PortError(describe("无法设置线路 ", device));
            ::tcflush(m_fd, TCIOFLUSH);
        } catch (...) {
            // Works from any point above, since the descriptor, the exclusive mode and the lock
            // file are each tracked separately.
            close();
            throw;
        }
    }

    void close() override
    {
        if (m_fd >= 0) {
            // Needs the descriptor, so it comes before the close.
            if (m_exclusive)
                ::ioctl(m_fd, TIOCNXCL);
            ::close(m_fd); // also ends this descriptor's flock
        }
        m_fd = -1;
        m_exclusive = false;
        m_lock.release();
    }

    bool isOpen() const override { return m_fd >= 0; }

    void write(const std::string &bytes) override
    {
        requireOpen();
        std::size_t done = 0;
        // The line may take part of the bytes: if 64 of 200 go, the next round offers the other
        // 136. After a throw, some may already be out.
        while (done < bytes.size()) {
            pollfd p{m_fd, POLLOUT, 0};
            // The 5 seconds apply to each round, not to the whole message.
            const int ready = ::poll(&p, 1, 5000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                throw PortError("端口不接受数据");
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                throw PortError("调制解调器已断开");
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                throw PortError(std::string(isHangUp(errno) ? "调制解调器已断开: " : "写入端口失败: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(n);
        }
    }

    std::string read(std::chrono::milliseconds wait) override
    {
        requireOpen();
        pollfd p{m_fd, POLLIN, 0};
        int ready;
        do {
            // A signal restarts the full wait, so the call can last longer than asked.
            ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return {};
        // Data that arrived before a hang-up is still delivered; the error waits for a later call.
        if (!(p.revents & POLLIN) && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            throw PortError("调制解调器已断开");
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return {};
            throw PortError(std::string(isHangUp(errno) ? "调制解调器已断开: " : "读取端口失败: ") + std::strerror(errno));
        }
        // Readable but nothing to read: the far end hung up (a pulled USB
        // modem, a closed pseudo-terminal). Waiting on would spin.
        if (n == 0)
            throw PortError("调制解调器已断开");
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    void discardInput() override
    {
        if (m_fd < 0)
            return;
        ::tcflush(m_fd, TCIFLUSH);
        // Picks up bytes that came in after the flush; the loop ends at the first empty or failed
        // read.
        char buffer[4096];
        while (::read(m_fd, buffer, sizeof buffer) > 0) {}
    }

private:
    void requireOpen() const
    {
        if (m_fd < 0)
            throw PortError("the port is not open");
    }

    int m_fd = -1;
    bool m_exclusive = false;
    UucpLock m_lock;
};

} // namespace

// The port is returned closed. The Windows source defines the same function, so a build links only
// one of them.
std::unique_ptr<SerialPort> createSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

} // namespace sms
