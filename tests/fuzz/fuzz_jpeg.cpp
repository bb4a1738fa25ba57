// The JPEG path of Vindle: decoding under its memory budget, then the BMP
// written beside it. Whatever the file holds, the decoder hands out every
// row of the frame it announced, once and in order, or fails with "JPEG
// error #<code>"; a picture that decoded also converts to a bitmap that
// reads back at the same size.

#include "platform/core/Failure.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/PictureLoader.h"
#include "tests/fuzz/FuzzInput.h"

using namespace platform::pictures;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::inputFile(fuzz::bytes(data, size), QStringLiteral("fuzz.jpg"));
    JpegFrame frame;
    int rows = 0;
    bool decoded = false;
    try {
        JpegDecoder::decode(
            path, [&](const JpegFrame &f) { frame = f; },
            [&](int y, const std::uint8_t *pixels) {
                if (y != rows)
                    fuzz::broken("rows out of order");
                const int bytes = frame.gray ? frame.width : frame.width * 3;
                volatile std::uint8_t touch = pixels[0] ^ pixels[bytes - 1];
                (void)touch;
                ++rows;
            });
        decoded = true;
    } catch (const platform::Failure &failure) {
        if (!failure.message().startsWith(QLatin1String("JPEG error #")))
            fuzz::broken("an unexpected failure:", failure.message());
    }
    if (!decoded)
        return 0;
    if (rows != frame.height || frame.width <= 0)
        fuzz::broken("a picture decoded without all its rows");
    if (static_cast<qint64>(frame.width) * frame.height > 4 * 1024 * 1024)
        return 0; // the bitmap check is kept to pictures that convert quickly
    const QString bmp = fuzz::folder().filePath(QStringLiteral("fuzz.bmp"));
    try {
        convertJpegToBmp(path, bmp);
    } catch (const platform::Failure &failure) {
        fuzz::broken("a decodable picture did not convert:", failure.message());
    }
    const QImage image = loadBitmap(bmp);
    if (image.width() != frame.width || image.height() != frame.height)
        fuzz::broken("the bitmap has another size");
    return 0;
}
