#pragma once

#include <QByteArray>
#include <QImage>

namespace platform::pictures {

// How the picture-render helper hands a picture back on its standard
// output: "OSTRELPX", width and height (32 bits each, little-endian), then
// the pixels, ARGB32 premultiplied, rows top-down.
inline constexpr int kMaxRenderedSide = 2048;
QByteArray encodeRenderedImage(const QImage &image);
// Throws Failure("Metafile is not valid") for anything else: a wrong tag, a
// size outside 1..kMaxRenderedSide, pixels missing or too many.
QImage decodeRenderedImage(const QByteArray &bytes);

} // namespace platform::pictures
