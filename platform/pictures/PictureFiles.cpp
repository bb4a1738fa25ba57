/*
 * Reads picture files under a size limit, tests and derives file names by their ANSI bytes, and
 * writes bitmaps row by row. In convertJpegToBmp the decoder drives a BmpWriter: the frame
 * callback creates it once the size is known, each decoded row goes to writeRow, and commit puts
 * the finished file in place. A writer destroyed without commit discards its temporary file.
 */
#include "platform/pictures/PictureFiles.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/pictures/JpegDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::pictures {
namespace {

// Stores the low byte first whatever the machine's own order: 2835 (0x0B13) becomes 13 0B. Bits
// above the lowest 16 are dropped.
void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Changes A to Z only, so bytes of double-byte characters outside that range stay as they are and
// no locale plays a part.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// The size is tested before anything is read, so an oversized file costs no memory. A file of
// exactly `cap` bytes passes, and an empty one gives an empty array without a failure.
QByteArray readPictureFile(const QString &path, std::int64_t cap)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.size() > cap)
        throw Failure(
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), QStringLiteral("文件太大")));
    // Sized to the file: a read of `cap` bytes would reserve all of them.
    return file.read(std::min<std::int64_t>(file.size(), cap));
}

bool endsWithSuffix(const QString &text, const char *suffix)
{
    const QByteArray bytes = ansi::fromUnicode(text);
    const auto length = static_cast<qsizetype>(std::strlen(suffix));
    if (bytes.size() < length)
        return false;
    const qsizetype start = bytes.size() - length;
    // Walk the characters: the suffix must begin at a character's first byte.
    qsizetype pos = 0;
    while (pos < start)
        pos += ansi::charLength(bytes, pos);
    // Overshooting means that the suffix would start inside a character. With 8 bytes and a 4-byte
    // suffix, start is 4; a double-byte character at bytes 3 and 4 takes pos from 3 to 5, and the
    // test fails.
    if (pos != start)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (asciiLower(bytes[start + i]) != asciiLower(suffix[i]))
            return false;
    }
    return true;
}

QString bmpPathFor(const QString &chosenPath)
{
    const QString native = QDir::fromNativeSeparators(chosenPath);
    qsizetype cut = native.lastIndexOf(QLatin1Char('/'));
    // A drive colon ("D:Logo.jpg") ends the folder part as well.
    const qsizetype colon = native.lastIndexOf(QLatin1Char(':'));
    // With neither separator, cut stays -1: the name is then the whole text and the folder is
    // empty. "D:Logo.jpg" has cut 1, which gives the folder "D:" and the name "Logo.jpg".
    cut = std::max(cut, colon);
    const QString name = native.mid(cut + 1);
    QByteArray bytes = ansi::fromUnicode(name);
    // Counts bytes, not characters, which is why the name was converted first. A name of four
    // bytes or fewer leaves nothing before ".bmp".
    bytes.chop(4);
    const QString folder = cut >= 0 ? native.left(cut + 1) : QString();
    return QDir::toNativeSeparators(folder + ansi::toUnicode(bytes) + QStringLiteral(".bmp"));
}

struct BmpWriter::Impl
{
    QString path;
    QSaveFile file;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    qint64 stride = 0;
    qint64 dataOffset = 0;
    // One row's buffer, used again for each row. It starts as zeros and writeRow fills only the
    // pixel bytes, so the padding at its end stays zero.
    std::vector<std::uint8_t> line;

    explicit Impl(const QString &p) : path(p), file(p) {}
    ~Impl()
    {
        // Not committed: nothing of it stays.
        if (file.isOpen())
            file.cancelWriting();
    }
};

BmpWriter::BmpWriter(const QString &path, int width, int height, const QByteArray &grayPalette) : d(std::make_unique<Impl>(path))
{
    d->width = width;
    d->height = height;
    d->bytesPerPixel = grayPalette.isEmpty() ? 3 : 1;
    // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes make 15, and (15 + 3) & ~3 is 16,
    // while 4 pixels make 12 and stay at 12.
    d->stride = (static_cast<qint64>(width) * d->bytesPerPixel + 3) & ~qint64(3);
    const qint64 paletteBytes = grayPalette.isEmpty() ? 0 : 4 * qint64(grayPalette.size());
    // Each palette entry takes 4 bytes, so 256 levels would put the pixels at 54 + 1024 = 1078.
    d->dataOffset = 54 + paletteBytes;
    const qint64 fileSize = d->dataOffset + d->stride * height;
    // The header holds sizes in 32 bits, and a larger one would be cut short. Testing before the
    // open means that nothing has been created yet.
    if (fileSize > 0xFFFFFFFFll)
        fail(QStringLiteral("文件太大"));
    // Unbuffered: a short write (a full disk) shows at once.
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(d->file.errorString());

    std::uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<std::uint32_t>(fileSize));
    put32(header + 10, static_cast<std::uint32_t>(d->dataOffset));
    put32(header + 14, 40);
    put32(header + 18, static_cast<std::uint32_t>(width));
    put32(header + 22, static_cast<std::uint32_t>(height)); // positive: rows bottom-up
    put16(header + 26, 1);
    put16(header + 28, static_cast<std::uint32_t>(d->bytesPerPixel * 8));
    put32(header + 30, 0); // uncompressed
    put32(header + 34, static_cast<std::uint32_t>(d->stride * height));
    put32(header + 38, 2835); // 72 dots per inch
    put32(header + 42, 2835);
    put32(header + 46, static_cast<std::uint32_t>(grayPalette.size()));
    QByteArray start(reinterpret_cast<const char *>(header), 54);
    for (const char level : grayPalette)
        start += QByteArray(3, level) + '\0'; // blue, green, red, reserved
    if (d->file.write(start) != start.size())
        fail(d->file.errorString());
    // The file at its full size, so every row can go to its place.
    if (!d->file.resize(fileSize))
        fail(d->file.errorString());
    d->line.assign(static_cast<std::size_t>(d->stride), 0);
}

BmpWriter::~BmpWriter() = default;

void BmpWriter::fail(const QString &reason) const
{
    throw Failure(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(d->path), reason));
}

// Rows may come in any order, since each one seeks to its own place. The caller keeps y within 0
// to height - 1 and passes width bytes for 8 bits or 3 * width for 24.
void BmpWriter::writeRow(int y, const std::uint8_t *pixels)
{
    std::uint8_t *out = d->line.data();
    if (d->bytesPerPixel == 1) {
        std::memcpy(out, pixels, static_cast<std::size_t>(d->width));
    } else {
        for (int x = 0; x < d->width; ++x, pixels += 3, out += 3) {
            out[0] = pixels[2];
            out[1] = pixels[1];
            out[2] = pixels[0];
        }
    }
    // The top row goes last in the file. With height 3, stride 16 and data at 54, row 0 lands at
    // 54 + 2 * 16 = 86 and row 2 at 54.
    const qint64 at = d->dataOffset + static_cast<qint64>(d->height - 1 - y) * d->stride;
    if (!d->file.seek(at) || d->file.write(reinterpret_cast<const char *>(d->line.data()), d->stride) != d->stride)
        fail(d->file.errorString());
}

// Call it once, after the last row: QSaveFile then gives the temporary file its final name, and no
// more rows can be written.
void BmpWriter::commit()
{
    if (!d->file.commit())
        fail(d->file.errorString());
}

void convertJpegToBmp(const QString &jpegPath, const QString &bmpPath)
{
    // Stays null until the frame callback runs, so both the row callback and the commit below rely
    // on that call coming first. If decoding throws, the writer goes away uncommitted and an
    // existing file is kept.
    std::unique_ptr<BmpWriter> bmp;
    JpegDecoder::decode(
        jpegPath,
        [&](const JpegFrame &frame) {
            // Left empty for a colour picture, which makes the writer choose 24 bits.
            QByteArray palette;
            if (frame.gray) {
                for (const std::uint8_t level : grayLevels())
                    palette += static_cast<char>(level);
            }
            bmp = std::make_unique<BmpWriter>(bmpPath, frame.width, frame.height, palette);
        },
        [&](int y, const std::uint8_t *pixels) { bmp->writeRow(y, pixels); });
    bmp->commit();
}

} // namespace platform::pictures
