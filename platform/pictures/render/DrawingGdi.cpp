// Metafiles drawn by the system's own player (GDI), which is what "the
// system's metafile pictures" are on Windows: PlayEnhMetaFile on a bitmap
// of the picture's own proportions. A Windows metafile becomes an enhanced
// one first (SetWinMetaFileBits), as Windows itself plays it.
#include "platform/core/Failure.h"
#include "platform/pictures/MetafileText.h"
#include "platform/pictures/RenderedImage.h"
#include "platform/pictures/render/Drawing.h"

#include <QtEndian>

#include <cmath>
#include <windows.h>

namespace platform::pictures {
namespace {

[[noreturn]] void notValid()
{
    throw Failure(QStringLiteral("Metafile is not valid"));
}

constexpr double kScreenDpi = 96.0;
constexpr double kHimetricPerInch = 2540.0;

quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
qint16 i16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<qint16>(b.constData() + at);
}
quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// A picture of `size` (pixels at 96 dpi) within the largest one handed
// back, its proportions kept; 256 × 256 where the file names no size.
QSize fitted(QSizeF size)
{
    if (!(size.width() >= 1 && size.height() >= 1) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        size = QSizeF(256, 256);
    const QSizeF largest(kMaxRenderedSide, kMaxRenderedSide);
    if (size.width() > largest.width() || size.height() > largest.height())
        size = size.scaled(largest, Qt::KeepAspectRatio);
    return size.toSize().expandedTo(QSize(1, 1));
}

struct Enhanced
{
    HENHMETAFILE handle = nullptr;
    ~Enhanced()
    {
        if (handle)
            ::DeleteEnhMetaFile(handle);
    }
};

// An enhanced metafile, framed as ours must be, its 8-bit text read as code
// page 936 like all the suite's 8-bit text; its size from its frame.
QSizeF openEnhanced(const QByteArray &emf, Enhanced &picture)
{
    const QByteArray wide = emfWithWideText(emf);
    picture.handle = ::SetEnhMetaFileBits(static_cast<UINT>(wide.size()), reinterpret_cast<const BYTE *>(wide.constData()));
    if (!picture.handle)
        notValid();
    ENHMETAHEADER header{};
    if (::GetEnhMetaFileHeader(picture.handle, sizeof header, &header) == 0)
        notValid();
    const RECTL &frame = header.rclFrame; // 0.01 mm
    return QSizeF(std::abs(double(frame.right) - frame.left), std::abs(double(frame.bottom) - frame.top)) * kScreenDpi
        / kHimetricPerInch;
}

// The records of a Windows metafile (after any placeable header), checked
// for their framing: a header of 9 words whose size fits the file, every
// record at least 3 words and inside it, at most kMaxMetafileRecords. The
// window's extent, when a record sets it: the picture's size where no
// placeable header gives one.
QSizeF checkWindowsRecords(const QByteArray &body)
{
    if (body.size() < 18)
        notValid();
    const quint16 type = u16(body, 0);
    const quint16 headerWords = u16(body, 2);
    const quint32 words = u32(body, 6);
    if ((type != 1 && type != 2) || headerWords != 9 || words < 9 || qint64(words) * 2 > body.size())
        notValid();
    const qint64 end = qint64(words) * 2;
    QSizeF extent;
    qint64 at = 18;
    int records = 0;
    while (at < end) {
        if (end - at < 6 || ++records > kMaxMetafileRecords)
            notValid();
        const qint64 size = qint64(u32(body, at)) * 2;
        const quint16 function = u16(body, at + 4);
        if (size < 6 || size > end - at)
            notValid();
        if (function == 0x0000) // EOF
            break;
        if (function == 0x020C && size >= 10 && extent.isEmpty()) // SETWINDOWEXT (y, x)
            extent = QSizeF(std::abs(i16(body, at + 8)), std::abs(i16(body, at + 6)));
        at += size;
    }
    return extent;
}

// A Windows metafile, with or without the placeable header, as the
// enhanced metafile Windows plays it as.
QSizeF openWindows(const QByteArray &wmf, Enhanced &picture)
{
    QByteArray body = wmf;
    QSizeF size;
    if (wmf.size() >= 22 && u32(wmf, 0) == 0x9AC6CDD7u) {
        const int inch = u16(wmf, 14);
        if (inch == 0)
            notValid();
        size = QSizeF(std::abs(i16(wmf, 10) - i16(wmf, 6)), std::abs(i16(wmf, 12) - i16(wmf, 8))) * kScreenDpi / inch;
        body = wmf.mid(22);
        checkWindowsRecords(body);
    } else {
        size = checkWindowsRecords(body);
    }
    const QSize pixels = fitted(size);
    METAFILEPICT frame{};
    frame.mm = MM_ANISOTROPIC;
    frame.xExt = static_cast<LONG>(pixels.width() * kHimetricPerInch / kScreenDpi);
    frame.yExt = static_cast<LONG>(pixels.height() * kHimetricPerInch / kScreenDpi);
    const HDC reference = ::CreateCompatibleDC(nullptr);
    picture.handle =
        ::SetWinMetaFileBits(static_cast<UINT>(body.size()), reinterpret_cast<const BYTE *>(body.constData()), reference, &frame);
    ::DeleteDC(reference);
    if (!picture.handle)
        notValid();
    return size;
}

// The picture played onto a white bitmap of `size`.
QImage play(const Enhanced &picture, QSize size)
{
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = size.width();
    format.bmiHeader.biHeight = -size.height(); // rows top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc)
        notValid();
    void *bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        ::DeleteDC(dc);
        notValid();
    }
    const HGDIOBJ before = ::SelectObject(dc, bitmap);
    RECT area{0, 0, size.width(), size.height()};
    ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // A record the player cannot carry out is left out, as Windows shows
    // such a picture: what it could draw stays.
    ::PlayEnhMetaFile(dc, picture.handle, &area);
    ::GdiFlush();
    // GDI leaves the fourth byte of each pixel alone: RGB32 reads it as opaque.
    const QImage image =
        QImage(static_cast<const uchar *>(bits), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ::SelectObject(dc, before);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return image;
}

} // namespace

QByteArray metafileAsSvg(const QByteArray &, bool)
{
    throw Failure(QStringLiteral("Metafiles are drawn by the system here, not through SVG"));
}

QImage drawMetafile(const QByteArray &file, bool enhanced)
{
    Enhanced picture;
    const QSizeF size = enhanced ? openEnhanced(file, picture) : openWindows(file, picture);
    return play(picture, fitted(size));
}

} // namespace platform::pictures
