/*
 * Loads a picture with a decoder chosen by the file's extension. Bitmaps and icons are read whole
 * and given to Qt's image reader, JPEG rows are copied into an image as they are decoded, and
 * metafiles go to loadMetafile. A picture that cannot be decoded ends in a Failure, not in a null
 * image.
 */
#include "platform/pictures/PictureLoader.h"

#include "platform/core/Failure.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/MetafileLoader.h"
#include "platform/pictures/PictureFiles.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <cstring>

namespace platform::pictures {
namespace {

constexpr std::int64_t kMaxPictureFileBytes = 256ll * 1024 * 1024;

// A null image is the only sign of failure here; both callers test for it and throw their own
// message.
QImage decodeWith(const QByteArray &data, const char *format)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(1024); // MiB, as the JPEG decoder's budget
    return reader.read();
}

QImage decodeJpeg(const QString &path)
{
    QImage image;
    QVector<QRgb> grayTable;
    for (const std::uint8_t level : grayLevels())
        grayTable << qRgb(level, level, level);
    JpegDecoder::decode(
        path,
        [&](const JpegFrame &frame) {
            // A gray picture's row bytes are indices into the colour table, so they can be stored
            // without conversion. The image must exist before the first row arrives.
            image = QImage(frame.width, frame.height, frame.gray ? QImage::Format_Indexed8 : QImage::Format_RGB888);
            if (image.isNull())
                throw Failure(QStringLiteral("JPEG error #%1").arg(54)); // JERR_OUT_OF_MEMORY
            if (frame.gray)
                image.setColorTable(grayTable);
        },
        [&](int y, const std::uint8_t *pixels) {
            // Only the pixel bytes are copied, because QImage pads its lines to 4 bytes: 5 RGB
            // pixels fill 15 bytes of a 16-byte line.
            const int bytes = image.format() == QImage::Format_Indexed8 ? image.width() : image.width() * 3;
            std::memcpy(image.scanLine(y), pixels, static_cast<std::size_t>(bytes));
        });
    return image;
}

} // namespace

QImage loadBitmap(const QString &path)
{
    const QByteArray data = readPictureFile(path, kMaxPictureFileBytes);
    // Data without the "BM" signature never reaches the reader and fails with the same message as
    // a damaged bitmap.
    const QImage image = data.startsWith("BM") ? decodeWith(data, "bmp") : QImage();
    if (image.isNull())
        throw Failure(QStringLiteral("Bitmap image is not valid"));
    return image;
}

QImage loadPicture(const QString &path)
{
    // Kept in its own letter case for the error message, while the comparisons use the lower-case
    // copy.
    const QString extension = QFileInfo(path).suffix();
    const QString kind = extension.toLower();
    if (kind == QLatin1String("bmp"))
        return loadBitmap(path);
    if (kind == QLatin1String("jpg") || kind == QLatin1String("jpeg"))
        return decodeJpeg(path);
    if (kind == QLatin1String("ico")) {
        const QImage image = decodeWith(readPictureFile(path, kMaxPictureFileBytes), "ico");
        if (image.isNull())
            throw Failure(QStringLiteral("Icon image is not valid"));
        return image;
    }
    if (kind == QLatin1String("emf") || kind == QLatin1String("wmf"))
        return loadMetafile(path, kind == QLatin1String("emf"));
    throw Failure(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
}

} // namespace platform::pictures
