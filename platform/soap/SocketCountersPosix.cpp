/*
 * Reads a socket's received byte count from the TCP statistics of the Linux kernel, and gives
 * nullopt on other systems.
 */
#include "platform/soap/SocketCounters.h"

#include <sys/socket.h>

#if defined(__linux__)
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

namespace platform::soap {

std::optional<qint64> bytesReceivedOn(std::intptr_t socket)
{
#if defined(__linux__)
    tcp_info info{};
    socklen_t size = sizeof info;
    // An older kernel fills in a shorter tcp_info; the size it hands back shows whether this field
    // was written.
    if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return static_cast<qint64>(info.tcpi_bytes_received);
#else
    (void)socket;
    return std::nullopt;
#endif
}

} // namespace platform::soap
