// Windows keeps its fonts in the system, ready for every program: there is
// nothing to read ahead.

#include "platform/ui/FontConfigurationAhead.h"

namespace platform {

struct FontConfigurationAhead::Reader
{};

FontConfigurationAhead::FontConfigurationAhead() = default;

FontConfigurationAhead::~FontConfigurationAhead() = default;

void FontConfigurationAhead::wait() {}

} // namespace platform
