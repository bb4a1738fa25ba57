#pragma once

#include <QImage>
#include <QString>

namespace platform::pictures {

// A metafile (.emf or .wmf) drawn by the picture-render helper, a process
// of its own beside the program, which limits its own memory and time; it
// is ended when it takes longer than kMetafileSeconds or hands back more
// than the largest picture. Any failure is "Metafile is not valid" (a
// missing file says so first).
QImage loadMetafile(const QString &path, bool enhanced);

// The helper's SVG document for a metafile, for tests of the text it holds.
QByteArray metafileSvg(const QString &path, bool enhanced);

inline constexpr int kMetafileSeconds = 15;
inline constexpr qint64 kMaxMetafileBytes = 32ll * 1024 * 1024;

// The helper to run: beside the running program unless a test names one.
void setPictureRendererForTesting(const QString &path);

} // namespace platform::pictures
