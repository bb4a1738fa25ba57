#include "platform/core/ProcessEnd.h"

#include <cstdio>
#include <windows.h>

namespace platform {

int endProcess(int code)
{
    std::fflush(nullptr); // what the program wrote to its standard streams
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code; // not reached
}

} // namespace platform
