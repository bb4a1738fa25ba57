#pragma once

#include <QByteArray>
#include <QImage>

namespace platform::pictures {

// One metafile drawn for the preview, at its own proportions within the
// largest picture handed back (kMaxRenderedSide), on white. Linux: the
// libraries made for each kind turn it into SVG and QtSvg draws that;
// Windows: the system's own metafile player (GDI) draws it. Throws
// Failure("Metafile is not valid") when it cannot be drawn.
QImage drawMetafile(const QByteArray &file, bool enhanced);

// The SVG document the drawing is made from, for tests of the text it
// holds; throws Failure where the system draws metafiles itself.
QByteArray metafileAsSvg(const QByteArray &file, bool enhanced);

} // namespace platform::pictures
