#pragma once

#include <QImage>
#include <QString>

namespace platform::pictures {

// Loads a picture file for a preview, by its extension in any letter case:
// bmp, ico, jpg and jpeg (JPEG with the conversion's decoder settings). A
// metafile (emf, wmf) fails as an undecodable picture: no metafile renderer
// is used here. Failures: "Cannot open file ...", "Bitmap image is not
// valid", "Icon image is not valid", "Metafile is not valid", "JPEG error
// #<code>", "Unknown picture file extension (.<extension>)".
QImage loadPicture(const QString &path);

// Checks that a file is a Windows bitmap that can be loaded; throws
// "Cannot open file ..." or "Bitmap image is not valid".
QImage loadBitmap(const QString &path);

} // namespace platform::pictures
