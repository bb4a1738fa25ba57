/*
 * Packs an image into one block of bytes and unpacks it again. Both functions rely on the same
 * layout, a 16-byte head followed by rows without padding, so they have to change together.
 */
#include "platform/pictures/RenderedImage.h"

#include "platform/core/Failure.h"

#include <QtEndian>

#include <cstring>

namespace platform::pictures {
namespace {

// The array also holds a terminating zero; just the first 8 bytes are written and compared.
constexpr char kTag[] = "OSTRELPX";
constexpr qsizetype kHead = 8 + 4 + 4;

} // namespace

QByteArray encodeRenderedImage(const QImage &image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray out(kTag, 8);
    char size[8];
    qToLittleEndian<quint32>(static_cast<quint32>(pixels.width()), size);
    qToLittleEndian<quint32>(static_cast<quint32>(pixels.height()), size + 4);
    out.append(size, 8);
    // Pixels are copied as they lie in memory, so their bytes follow the machine's order, unlike
    // the two sizes before them.
    for (int y = 0; y < pixels.height(); ++y)
        out.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4);
    return out;
}

QImage decodeRenderedImage(const QByteArray &bytes)
{
    const Failure notValid(QStringLiteral("Metafile is not valid"));
    if (bytes.size() < kHead || std::memcmp(bytes.constData(), kTag, 8) != 0)
        throw notValid;
    const quint32 width = qFromLittleEndian<quint32>(bytes.constData() + 8);
    const quint32 height = qFromLittleEndian<quint32>(bytes.constData() + 12);
    // The sides are bounded before they are multiplied, which keeps the product small. A 3 by 2
    // picture must bring exactly 16 + 24 = 40 bytes.
    if (width < 1 || height < 1 || width > kMaxRenderedSide || height > kMaxRenderedSide
        || bytes.size() - kHead != qsizetype(width) * height * 4)
        throw notValid;
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw notValid;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + kHead + qsizetype(y) * width * 4, width * 4);
    return image;
}

} // namespace platform::pictures
