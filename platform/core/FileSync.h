#pragma once

class QFile;

namespace platform {

// Puts what was written to the open file onto the disk before it returns
// (data, and the size it needs to be read back), so that a power cut keeps
// it. False when the system refuses.
bool syncToDisk(QFile &file);

} // namespace platform
