#pragma once

#include <QByteArray>

namespace platform::pictures {

// A metafile as an SVG document (UTF-8), through the libraries made for
// each kind: libemf2svg for enhanced metafiles (.emf), libwmf for Windows
// metafiles (.wmf, with or without the placeable header). Throws
// Failure("Metafile is not valid") when the library cannot read it. These
// libraries read hostile input without bounds of their own: this runs only
// inside the picture-render helper process, which limits its own memory
// and time.
QByteArray emfToSvg(const QByteArray &emf);
QByteArray wmfToSvg(const QByteArray &wmf);

} // namespace platform::pictures
