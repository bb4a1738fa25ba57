#include "platform/soap/XmlEncodings.h"

namespace platform::soap {

// libxml2 reads every encoding iconv knows.
void registerSystemEncodings() {}

} // namespace platform::soap
