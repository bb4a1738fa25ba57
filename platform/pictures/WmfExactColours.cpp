/*
 * Makes the SVG written by libwmf's device carry exact colours as hexadecimal values. The
 * constructor saves the device's function table and puts wrappers in its place. Each wrapper swaps
 * the call's colours for ones with known names, lets the device write, then restores the colours
 * and replaces the names in the newly written text. The device's text arrives through the stream,
 * so it must write to stream() for this to work. The destructor puts the table back.
 */
#include "platform/pictures/WmfExactColours.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <libwmf/ipa.h>

namespace platform::pictures {

// The stream holds this object's address as its context and `active` points to it too, so it must
// not move while in use; the owner therefore keeps it on the heap.
struct WmfExactColours::State
{
    wmfFunctionReference device{}; // the SVG device's own calls
    wmfFunctionReference *table = nullptr;
    wmfStream stream{};
    QByteArray svg;
};

namespace {

// The wrappers are plain functions that receive only the library's arguments, so they find their
// state here. There is one place per thread: a later object on the same thread takes it over.
thread_local WmfExactColours::State *active = nullptr;

// Colours whose SVG name the device writes for them exactly, one for each
// colour a single call can use (brush, pen, text, background, its own).
// None is the start of another colour's name.
struct Slot
{
    const char *name;
    wmfRGB rgb;
};
constexpr std::array<Slot, 5> kSlots{{
    {"aliceblue", {240, 248, 255}},
    {"honeydew", {240, 255, 240}},
    {"lavenderblush", {255, 240, 245}},
    {"mintcream", {245, 255, 250}},
    {"seashell", {255, 245, 238}},
}};

// The buffer holds seven characters and the ending zero: 255, 0, 128 gives "#ff0080".
QByteArray hexColour(const wmfRGB &rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
    return QByteArray(text, 7);
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One drawing call, from before it to after it.
class CallColours
{
public:
    // m_from marks where the text ended before the call, so that the rewriting leaves the output
    // of earlier calls alone.
    CallColours(WmfExactColours::State &state, wmfDC *dc, wmfRGB *own) : m_state(state), m_from(state.svg.size())
    {
        if (dc) {
            if (dc->brush)
                stand(&dc->brush->lbColor);
            if (dc->pen)
                stand(&dc->pen->lopnColor);
            stand(&dc->textcolor);
            stand(&dc->bgcolor);
        }
        if (own)
            stand(own);
    }

    // Runs after the device has written. The library's own structures get their real colours back
    // first, as later calls read them again.
    ~CallColours()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            *m_swapped[i].where = m_swapped[i].real;
        writeRealColours();
    }

    CallColours(const CallColours &) = delete;
    CallColours &operator=(const CallColours &) = delete;

private:
    struct Swapped
    {
        wmfRGB *where;
        wmfRGB real;
    };

    // Slots are handed out in order of use, not by role: without a pen, the text colour takes the
    // second slot. The constructor makes at most five calls, four for the drawing context and one
    // for the call's own colour, which is just what the arrays hold.
    void stand(wmfRGB *colour)
    {
        m_swapped[m_count] = {colour, *colour};
        *colour = kSlots[m_count].rgb;
        ++m_count;
    }

    // Only inside style attributes: drawn text may say anything.
    void writeRealColours()
    {
        QByteArray &svg = m_state.svg;
        const QByteArray opening("style=\"");
        qsizetype at = svg.indexOf(opening, m_from);
        while (at >= 0) {
            const qsizetype start = at + opening.size();
            const qsizetype end = svg.indexOf('"', start);
            if (end < 0)
                return;
            QByteArray style = svg.mid(start, end - start);
            for (std::size_t i = 0; i < m_count; ++i)
                replaceName(style, kSlots[i].name, hexColour(m_swapped[i].real));
            svg.replace(start, end - start, style);
            // Continues after the closing quote, counted with the new length, since a replacement
            // can be longer or shorter than the name.
            at = svg.indexOf(opening, start + style.size() + 1);
        }
    }

    static void replaceName(QByteArray &style, const char *name, const QByteArray &colour)
    {
        const QByteArray pattern = QByteArray(":") + name;
        qsizetype at = style.indexOf(pattern);
        while (at >= 0) {
            const qsizetype after = at + pattern.size();
            // A letter right after the match means a longer name that merely begins with this one,
            // so it is left alone.
            if (after < style.size() && isNameCharacter(style.at(after))) {
                at = style.indexOf(pattern, after);
                continue;
            }
            // The colon stays and only the name goes: for the colour 10, 20, 30, "fill:seashell"
            // becomes "fill:#0a141e".
            style.replace(at + 1, pattern.size() - 1, colour);
            at = style.indexOf(pattern, at + 1 + colour.size());
        }
    }

    WmfExactColours::State &m_state;
    qsizetype m_from;
    std::array<Swapped, kSlots.size()> m_swapped{};
    std::size_t m_count = 0;
};

// Most kinds of call take their colours from the drawing context alone; the specialisations below
// serve the two that carry one of their own.
template<typename Info> wmfRGB *ownColour(Info *)
{
    return nullptr;
}
template<> wmfRGB *ownColour(wmfFlood_t *info)
{
    return &info->color;
}
template<> wmfRGB *ownColour(wmfDrawPixel_t *info)
{
    return &info->color;
}

template<typename Info, void (*wmfFunctionReference::*Call)(wmfAPI *, Info *)> void exactly(wmfAPI *api, Info *info)
{
    WmfExactColours::State *state = active;
    if (!state || !(state->device.*Call))
        return;
    // Must be a named local: its constructor swaps the colours before the device's call and its
    // destructor puts them right after it.
    CallColours colours(*state, info ? info->dc : nullptr, info ? ownColour(info) : nullptr);
    (state->device.*Call)(api, info);
}

template<typename Info, void (*wmfFunctionReference::*Call)(wmfAPI *, Info *)> void wrap(wmfFunctionReference &table)
{
    // An entry that the device leaves null stays null, so no call appears that it does not offer.
    if (table.*Call)
        table.*Call = exactly<Info, Call>;
}

int putText(char *text, void *context)
{
    static_cast<WmfExactColours::State *>(context)->svg.append(text);
    return 0;
}

int resetText(void *context)
{
    static_cast<WmfExactColours::State *>(context)->svg.clear();
    return 0;
}

} // namespace

WmfExactColours::WmfExactColours(wmfAPI *api) : m_state(std::make_unique<State>())
{
    m_state->stream = {m_state.get(), putText, resetText};
    m_state->table = static_cast<wmfFunctionReference *>(api->function_reference);
    // Without a table there is nothing to wrap, and the stream still collects text.
    if (!m_state->table)
        return;
    // The copy has to precede the wrapping; taken later, it would hold the wrappers, and they
    // would call themselves.
    m_state->device = *m_state->table;
    wmfFunctionReference &table = *m_state->table;
    wrap<wmfFlood_t, &wmfFunctionReference::flood_interior>(table);
    wrap<wmfFlood_t, &wmfFunctionReference::flood_exterior>(table);
    wrap<wmfDrawPixel_t, &wmfFunctionReference::draw_pixel>(table);
    wrap<wmfDrawArc_t, &wmfFunctionReference::draw_pie>(table);
    wrap<wmfDrawArc_t, &wmfFunctionReference::draw_chord>(table);
    wrap<wmfDrawArc_t, &wmfFunctionReference::draw_arc>(table);
    wrap<wmfDrawArc_t, &wmfFunctionReference::draw_ellipse>(table);
    wrap<wmfDrawLine_t, &wmfFunctionReference::draw_line>(table);
    wrap<wmfPolyLine_t, &wmfFunctionReference::poly_line>(table);
    wrap<wmfPolyLine_t, &wmfFunctionReference::draw_polygon>(table);
    wrap<wmfPolyPoly_t, &wmfFunctionReference::draw_polypolygon>(table);
    wrap<wmfDrawRectangle_t, &wmfFunctionReference::draw_rectangle>(table);
    wrap<wmfROP_Draw_t, &wmfFunctionReference::rop_draw>(table);
    wrap<wmfBMP_Draw_t, &wmfFunctionReference::bmp_draw>(table);
    wrap<wmfDrawText_t, &wmfFunctionReference::draw_text>(table);
    wrap<wmfPolyRectangle_t, &wmfFunctionReference::region_frame>(table);
    wrap<wmfPolyRectangle_t, &wmfFunctionReference::region_paint>(table);
    active = m_state.get();
}

WmfExactColours::~WmfExactColours()
{
    if (m_state->table)
        *m_state->table = m_state->device;
    if (active == m_state.get())
        active = nullptr;
}

// The pointer is good only as long as this object lives.
wmfStream *WmfExactColours::stream()
{
    return &m_state->stream;
}

// Gives a reference into this object, so a caller who needs the text for longer takes a copy.
const QByteArray &WmfExactColours::svg() const
{
    return m_state->svg;
}

} // namespace platform::pictures
