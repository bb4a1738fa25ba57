// Vindle's bitmap reader: whatever the file holds, a picture of a sensible
// size or "Bitmap image is not valid", within the memory budget.

#include "platform/core/Failure.h"
#include "platform/pictures/PictureLoader.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::inputFile(fuzz::bytes(data, size), QStringLiteral("fuzz.bmp"));
    try {
        const QImage image = platform::pictures::loadBitmap(path);
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            fuzz::broken("an empty picture taken for a bitmap");
    } catch (const platform::Failure &failure) {
        if (failure.message() != QLatin1String("Bitmap image is not valid"))
            fuzz::broken("an unexpected failure:", failure.message());
    }
    return 0;
}
