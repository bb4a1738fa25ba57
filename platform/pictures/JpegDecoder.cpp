#include "platform/pictures/JpegDecoder.h"

#include "platform/core/Failure.h"
#include "platform/pictures/PictureFiles.h"

#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <jerror.h>

namespace platform::pictures {
namespace {

constexpr int kGrayLevels = 236;

// libjpeg reports errors here; they end the decode through the jump.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int code = 0;
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    errors->code = errors->base.msg_code;
    std::longjmp(errors->jump, 1);
}

// A premature end of the file, or of the image data before a marker (a
// file cut short and closed with an end marker), makes libjpeg fill the
// rest of the picture with gray and only warn: that picture is not whole,
// so it is a failure here. Other warnings leave the picture whole.
void onMessage(j_common_ptr info, int level)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    const int code = errors->base.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        errors->code = code;
        std::longjmp(errors->jump, 1);
    }
}

void ignoreOutput(j_common_ptr) {}

} // namespace

QVector<std::uint8_t> grayLevels()
{
    QVector<std::uint8_t> levels(kGrayLevels);
    for (int j = 0; j < kGrayLevels; ++j)
        levels[j] = static_cast<std::uint8_t>((j * 255 + (kGrayLevels - 1) / 2) / (kGrayLevels - 1));
    return levels;
}

void JpegDecoder::decode(const QString &path, const std::function<void(const JpegFrame &)> &begin,
                         const std::function<void(int y, const std::uint8_t *pixels)> &row)
{
    // The picture is read into memory whole, then decoded from there.
    const QByteArray file = readPictureFile(path, kMaxFileBytes);

    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.base.output_message = ignoreOutput;
    // Everything the decode allocates is libjpeg's and goes with
    // jpeg_destroy_decompress, whichever way the decode ends.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        throw Failure(QStringLiteral("JPEG error #%1").arg(errors.code));
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(kMaxPixelBytes);
    try {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(file.constData()), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        info.scale_num = 1;
        info.scale_denom = 1;
        info.dct_method = JDCT_FLOAT;
        info.do_fancy_upsampling = TRUE;
        info.do_block_smoothing = TRUE;
        const bool gray = info.num_components == 1;
        const bool fourComponents = info.num_components == 4;
        if (gray) {
            info.out_color_space = JCS_GRAYSCALE;
            info.quantize_colors = TRUE;
            info.desired_number_of_colors = kGrayLevels;
            info.two_pass_quantize = FALSE;
            info.dither_mode = JDITHER_FS;
        } else if (fourComponents) {
            info.out_color_space = JCS_CMYK;
        } else {
            info.out_color_space = JCS_RGB;
        }
        jpeg_calc_output_dimensions(&info);
        const std::uint64_t bitmapBytes = static_cast<std::uint64_t>(info.output_width) * info.output_height * (gray ? 1u : 3u);
        if (bitmapBytes > kMaxPixelBytes)
            ERREXIT1(&info, JERR_IMAGE_TOO_BIG, static_cast<unsigned>(std::max(info.output_width, info.output_height)));
        jpeg_start_decompress(&info);

        JpegFrame frame;
        frame.width = static_cast<int>(info.output_width);
        frame.height = static_cast<int>(info.output_height);
        frame.gray = gray;
        begin(frame);
        const JDIMENSION stride = info.output_width * static_cast<JDIMENSION>(info.output_components);
        JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, stride, 1);
        JSAMPARRAY rgb = fourComponents
            ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 3, 1)
            : nullptr;
        // Adobe writes its CMYK (and YCCK) inverted.
        const bool inverted = fourComponents && info.saw_Adobe_marker;
        while (info.output_scanline < info.output_height) {
            const int y = static_cast<int>(info.output_scanline);
            jpeg_read_scanlines(&info, line, 1);
            if (fourComponents) {
                const JSAMPLE *cmyk = line[0];
                JSAMPLE *out = rgb[0];
                for (JDIMENSION x = 0; x < info.output_width; ++x, cmyk += 4, out += 3) {
                    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
                    for (int c = 0; c < 3; ++c) {
                        const int ink = inverted ? cmyk[c] : 255 - cmyk[c];
                        out[c] = static_cast<JSAMPLE>((ink * k + 127) / 255);
                    }
                }
                row(y, rgb[0]);
            } else {
                row(y, line[0]);
            }
        }
        jpeg_finish_decompress(&info);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    jpeg_destroy_decompress(&info);
}

} // namespace platform::pictures
