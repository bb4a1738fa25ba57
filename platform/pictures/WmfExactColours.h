#pragma once

#include <QByteArray>

#include <libwmf/types.h>
#include <memory>

namespace platform::pictures {

// libwmf's SVG device writes every colour as the nearest SVG colour name:
// a logo's dark blue (30,60,150) comes out as "midnightblue". This sits
// between the player and that device. For each drawing call it hands the
// device colours that are exactly a colour name (a slot), lets it draw,
// writes the real colour in place of each slot's name in what that call
// wrote, and gives the drawing context its own colours back.
//
// Create it once the SVG device is set up (after wmf_api_create) and use
// stream() as the device's output; it must outlive wmf_play. One at a time
// on a thread.
class WmfExactColours
{
public:
    explicit WmfExactColours(wmfAPI *api);
    ~WmfExactColours();
    WmfExactColours(const WmfExactColours &) = delete;
    WmfExactColours &operator=(const WmfExactColours &) = delete;

    wmfStream *stream();
    const QByteArray &svg() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace platform::pictures
