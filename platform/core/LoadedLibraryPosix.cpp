#include "platform/core/LoadedLibrary.h"

#include <cstdlib>

namespace platform {

LoadedLibrary::LoadedLibrary(const char *fileName, Fail fail, int flags) : m_handle(dlopen(fileName, flags)), m_fail(fail)
{
    if (!m_handle) {
        m_fail(QString::fromLocal8Bit(dlerror()));
        std::abort(); // `fail` throws
    }
}

void *LoadedLibrary::symbol(const char *name) const
{
    void *found = dlsym(m_handle, name);
    if (!found) {
        m_fail(QStringLiteral("缺少 %1").arg(QLatin1String(name)));
        std::abort(); // `fail` throws
    }
    return found;
}

} // namespace platform
