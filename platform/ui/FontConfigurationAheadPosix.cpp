// Fontconfig, which Qt matches fonts with here: its configuration is read
// once per process, by the first FcInit() (Qt's font database calls it as
// well, and finds it read).

#include "platform/ui/FontConfigurationAhead.h"

#include <fontconfig/fontconfig.h>
#include <thread>

namespace platform {

struct FontConfigurationAhead::Reader
{
    std::thread thread;
};

FontConfigurationAhead::FontConfigurationAhead() : m_reader(std::make_unique<Reader>())
{
    // A configuration that cannot be read is Qt's to report, when it asks.
    m_reader->thread = std::thread([] { FcInit(); });
}

FontConfigurationAhead::~FontConfigurationAhead()
{
    wait();
}

void FontConfigurationAhead::wait()
{
    if (m_reader->thread.joinable())
        m_reader->thread.join();
}

} // namespace platform
