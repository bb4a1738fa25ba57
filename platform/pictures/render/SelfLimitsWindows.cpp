#include "platform/pictures/render/SelfLimits.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform::pictures {

void limitThisProcess()
{
    // A job object of its own, capped at 1 GiB and 10 s of processor time.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME;
    limits.ProcessMemoryLimit = 1024ull * 1024 * 1024;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = 10ll * 10000000;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, GetCurrentProcess());
}

void makeStandardOutputBinary()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace platform::pictures
