// Fontconfig, which Qt matches fonts with here: its configuration is read
// once per process, by the first FcInit() (Qt's font database calls it as
// well, and finds it read).

#include "platform/ui/FontConfigurationAhead.h"

#include <fontconfig/fontconfig.h>
#include <sched.h>
#include <thread>

namespace platform {
namespace {

// A new thread starts on the CPU of the thread that made it, and the
// scheduler moves one of the two only some milliseconds later. Until then
// the reading shared a CPU with the application object, which was held up
// by 3 to 4 ms (it waits for the display's answers on that CPU), about as
// long as the reading saves the window. So the reading keeps off the CPU
// that the program's thread was on when it started the reading.
void keepOffCpu(int cpu)
{
#ifdef __linux__
    cpu_set_t allowed;
    if (cpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(cpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed); // a hint: refused, the reading runs anywhere
#else
    (void)cpu;
#endif
}

} // namespace

struct FontConfigurationAhead::Reader
{
    std::thread thread;
};

FontConfigurationAhead::FontConfigurationAhead() : m_reader(std::make_unique<Reader>())
{
#ifdef __linux__
    const int programsCpu = sched_getcpu();
#else
    const int programsCpu = -1;
#endif
    // A configuration that cannot be read is Qt's to report, when it asks.
    m_reader->thread = std::thread([programsCpu] {
        keepOffCpu(programsCpu);
        FcInit();
    });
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
