#pragma once

#include "platform/core/AddressSanitizer.h"

#include <QFile>

// Under AddressSanitizer freed memory is held back for a while, so peak
// figures say little there: tests compare them only without it.
#if defined(SUITE_ASAN)
inline constexpr bool kPeakMemoryIsMeaningful = false;
#else
inline constexpr bool kPeakMemoryIsMeaningful = true;
#endif

// The process's peak memory (VmHWM) in KiB, -1 where it cannot be read;
// resetPeakMemory() starts it anew at the present size (Linux 4.0 on).
inline long peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
