#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform::pictures {

// A picture file read whole, at most `cap` bytes; throws
// Failure("Cannot open file "<path>". <the system's reason>").
QByteArray readPictureFile(const QString &path, std::int64_t cap);

// The suffix test of the picture pickers: the text ends in `suffix` counted
// in code page 936 bytes, ASCII letters in any case, and the suffix does not
// begin at the second byte of a double-byte character.
bool endsWithSuffix(const QString &text, const char *suffix);

// Where the BMP copy of a picked JPEG goes: the chosen file's own folder,
// and its file name less its last four bytes (code page 936) plus ".bmp"
// ("Logo.JPG" gives "Logo.bmp", ".jpg" gives ".bmp").
QString bmpPathFor(const QString &chosenPath);

// Writes a Windows bitmap file as rows arrive: 14-byte file header, 40-byte
// information header, uncompressed, rows bottom-up padded to 4 bytes;
// 24 bits in blue-green-red order at offset 54, or 8 bits with a colour
// table. Each row goes straight to its place in the file, so no copy of the
// whole picture is kept. The file replaces an old one of that name only
// once it is complete; a failure leaves no partial file and the old one
// intact. Failures: "Cannot create file "<path>". <reason>".
class BmpWriter
{
public:
    // `palette`: the gray levels of an 8-bit bitmap; empty for 24 bits.
    BmpWriter(const QString &path, int width, int height, const QByteArray &grayPalette);
    ~BmpWriter();
    BmpWriter(const BmpWriter &) = delete;
    BmpWriter &operator=(const BmpWriter &) = delete;

    // Row y, counted from the top: RGB triples (24 bits) or palette indices.
    void writeRow(int y, const std::uint8_t *pixels);
    void commit();

private:
    [[noreturn]] void fail(const QString &reason) const;

    struct Impl;
    // Owned from the start: a constructor that fails half-way still closes
    // and drops the temporary file.
    std::unique_ptr<Impl> d;
};

// Converts a JPEG file into a BMP file (JpegDecoder's settings).
void convertJpegToBmp(const QString &jpegPath, const QString &bmpPath);

} // namespace platform::pictures
