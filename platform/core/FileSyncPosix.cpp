#include "platform/core/FileSync.h"

#include <QFile>

#include <unistd.h>

namespace platform {

bool syncToDisk(QFile &file)
{
    return file.flush() && ::fdatasync(file.handle()) == 0;
}

} // namespace platform
