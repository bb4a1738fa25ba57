#include "platform/soap/SocketCounters.h"

namespace platform::soap {

// Windows has no count of a socket's received bytes before version 1703
// (SIO_TCP_INFO); the transport falls back to what libcurl hands over.
std::optional<qint64> bytesReceivedOn(std::intptr_t)
{
    return std::nullopt;
}

} // namespace platform::soap
