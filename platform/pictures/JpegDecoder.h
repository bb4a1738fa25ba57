#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

namespace platform::pictures {

// The shape of a decoded picture.
struct JpegFrame
{
    int width = 0;
    int height = 0;
    // Grayscale: each pixel is an index into the 236 levels of grayLevels().
    // Otherwise three bytes per pixel, red, green, blue.
    bool gray = false;
};

// The 236 gray levels of a decoded grayscale picture: level j is
// (j * 255 + 117) / 235.
QVector<std::uint8_t> grayLevels();

// Decodes a JPEG file as the suite's programs do: full scale, floating-point
// inverse DCT, fancy upsampling and block smoothing; colour to 24 bits;
// grayscale quantised by the one-pass quantiser to 236 levels with
// Floyd-Steinberg dithering; four-component pictures (CMYK, YCCK, Adobe's
// inverted CMYK included) to their colours in 24 bits. `begin` is told the
// frame, then `row` gets each row, top first, as it is decoded: no copy of
// the whole picture is kept.
//
// Failures: "Cannot open file "<path>". <reason>"; "JPEG error #<code>"
// with libjpeg's message code, also for a file cut short inside its image
// data (a premature end) and for a picture whose bitmap would exceed
// kMaxPixelBytes.
class JpegDecoder
{
public:
    static constexpr std::uint64_t kMaxPixelBytes = 1ull << 30;
    static constexpr std::int64_t kMaxFileBytes = 256ll * 1024 * 1024;

    static void decode(const QString &path, const std::function<void(const JpegFrame &)> &begin,
                       const std::function<void(int y, const std::uint8_t *pixels)> &row);
};

} // namespace platform::pictures
