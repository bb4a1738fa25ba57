#include "platform/core/ProcessEnd.h"

namespace platform {

int endProcess(int code)
{
    return code;
}

} // namespace platform
