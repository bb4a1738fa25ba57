#pragma once

#include <QByteArray>

namespace platform::pictures {

// Text in metafiles as this suite reads it: 8-bit text is in code page 936
// (the programs' ANSI code page), like every other text of theirs.

// The records of an enhanced metafile, checked for their framing (every
// record at least 8 bytes, a multiple of 4, inside the file, at most
// kMaxMetafileRecords of them, the first a header whose record count fits
// in its byte count at 8 bytes a record), with each 8-bit text
// record (EMR_EXTTEXTOUTA) turned into the UTF-16 record Windows itself
// plays it as (EMR_EXTTEXTOUTW), its bytes read as code page 936. Throws
// Failure("Metafile is not valid") for a file that is not framed so.
QByteArray emfWithWideText(const QByteArray &emf);

// An SVG document written by the Windows-metafile converter, whose text
// elements hold the metafile's 8-bit text bytes as they were: each text
// element's content read as code page 936 and written as UTF-8.
QByteArray svgTextAsUtf8(const QByteArray &svg);

inline constexpr int kMaxMetafileRecords = 1 << 20;

} // namespace platform::pictures
