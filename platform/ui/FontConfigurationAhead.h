#pragma once

#include <memory>

namespace platform {

// The system's font configuration, read on a thread of its own while the
// application object connects to the display. The first window's fonts are
// matched against it: reading it (some sixty files of rules and the font
// caches, 4 to 6 ms) is the largest part of what the first font costs, and
// nothing else of the start waits for it. No library loads on the way, so
// the thread holds up none of the program's own loads.
class FontConfigurationAhead
{
public:
    // Starts reading; before the application object, so that both overlap.
    FontConfigurationAhead();
    // Waits for the read, as wait() does.
    ~FontConfigurationAhead();
    FontConfigurationAhead(const FontConfigurationAhead &) = delete;
    FontConfigurationAhead &operator=(const FontConfigurationAhead &) = delete;

    // Waits until the configuration is read. Called before the first font is
    // matched: a font matched meanwhile would read the configuration a
    // second time beside this one.
    void wait();

private:
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

} // namespace platform
