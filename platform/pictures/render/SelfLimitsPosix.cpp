#include "platform/core/AddressSanitizer.h"
#include "platform/pictures/render/SelfLimits.h"

#include <sys/resource.h>

namespace platform::pictures {

void limitThisProcess()
{
    // 1 GiB of address space (Qt and the fonts take some 200 MiB of it),
    // and 10 s of processor time; the caller's wall-clock limit covers the
    // rest.
#if !defined(SUITE_ASAN)
    // (AddressSanitizer reserves terabytes of address space for itself.)
    const rlimit memory{1024ul * 1024 * 1024, 1024ul * 1024 * 1024};
    setrlimit(RLIMIT_AS, &memory);
#endif
    const rlimit cpu{10, 11};
    setrlimit(RLIMIT_CPU, &cpu);
    // A crash leaves no core file behind.
    const rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

void makeStandardOutputBinary() {}

} // namespace platform::pictures
