#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace platform::soap {

// Every byte the system received on a connected TCP socket so far, reply
// headers included; nullopt where the system does not tell.
std::optional<qint64> bytesReceivedOn(std::intptr_t socket);

} // namespace platform::soap
