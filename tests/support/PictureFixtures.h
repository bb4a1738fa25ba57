#pragma once

#include "tests/support/HostCommand.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Pictures made at test time: a PPM or PGM with a pattern that exercises
// colour and detail, turned into JPEG by cjpeg (libjpeg-turbo-progs), and
// BMP files read back.
namespace fixtures {

inline QByteArray patternImage(int width, int height, bool gray)
{
    QByteArray out = (gray ? QByteArray("P5\n") : QByteArray("P6\n")) + QByteArray::number(width) + ' '
        + QByteArray::number(height) + "\n255\n";
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 32);
            const int r = (x * 255 / std::max(1, width - 1) + n) % 256;
            const int g = (y * 255 / std::max(1, height - 1) + 2 * n) % 256;
            const int b = ((x + y) * 7 + n) % 256;
            if (gray) {
                out += static_cast<char>((r + g + b) / 3);
            } else {
                out += static_cast<char>(r);
                out += static_cast<char>(g);
                out += static_cast<char>(b);
            }
        }
    }
    return out;
}

// Runs a program with `input` on its standard input; its standard output,
// or a failed test when it fails.
inline QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    const HostCommandRun done = runHostCommand(program, arguments, input);
    if (!done.succeeded())
        qFatal("%s failed: %s", qPrintable(program), done.err.constData());
    return done.out;
}

inline QByteArray jpeg(int width, int height, bool gray, const QStringList &cjpegOptions = {})
{
    return run(QStringLiteral("cjpeg"), cjpegOptions + QStringList{QStringLiteral("-quality"), QStringLiteral("85")},
               patternImage(width, height, gray));
}

inline std::uint32_t u32(const QByteArray &b, int at)
{
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16
        | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
inline std::uint16_t u16(const QByteArray &b, int at)
{
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// A BMP file's rows, top first, without padding.
inline QList<QByteArray> bmpRows(const QByteArray &bmp)
{
    const int offset = static_cast<int>(u32(bmp, 10));
    const int width = static_cast<int>(u32(bmp, 18));
    const int height = static_cast<int>(u32(bmp, 22));
    const int bytes = u16(bmp, 28) / 8;
    const int stride = (width * bytes + 3) & ~3;
    QList<QByteArray> rows;
    for (int y = 0; y < height; ++y)
        rows << bmp.mid(offset + (height - 1 - y) * stride, width * bytes);
    return rows;
}

} // namespace fixtures
