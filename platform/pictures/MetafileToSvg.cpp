/*
 * Converts metafile bytes held in memory into SVG documents. Text is put right at opposite ends
 * for the two kinds: emfToSvg rewrites the text records before the library reads them, while
 * wmfToSvg corrects the SVG that the library has written. Both release the library's memory before
 * they report a failed conversion.
 */
#include "platform/pictures/MetafileToSvg.h"

#include "platform/core/Failure.h"
#include "platform/pictures/MetafileText.h"
#include "platform/pictures/WmfExactColours.h"

#include <cstdlib>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace platform::pictures {
namespace {

[[noreturn]] void notValid()
{
    throw Failure(QStringLiteral("Metafile is not valid"));
}

} // namespace

QByteArray emfToSvg(const QByteArray &emf)
{
    // Its 8-bit text as the UTF-16 text Windows plays it as: the library
    // reads only the latter right.
    QByteArray records = emfWithWideText(emf);
    generatorOptions options{};
    char svgNamespace[] = "";
    options.nameSpace = svgNamespace;
    options.svgDelimiter = true;
    options.emfplus = true;
    char *svg = nullptr;
    size_t length = 0;
    const int converted = emf2svg(records.data(), static_cast<size_t>(records.size()), &svg, &length, &options);
    // The library's buffer is copied and freed before the result is judged, so that a failed
    // conversion releases it too.
    QByteArray out = svg ? QByteArray(svg, static_cast<qsizetype>(length)) : QByteArray();
    std::free(svg);
    if (!converted || out.isEmpty())
        notValid();
    return out;
}

QByteArray wmfToSvg(const QByteArray &wmf)
{
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    wmfAPI *api = nullptr;
    if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_DEBUG | WMF_OPT_NO_ERROR, &options)
        != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        notValid();
    }
    // The library takes a pointer to writable bytes, so it gets a copy, which has to live until
    // wmf_mem_close.
    QByteArray input = wmf;
    QByteArray out;
    bool played = false;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char *>(input.data()), static_cast<long>(input.size())) == wmf_E_None) {
        wmfD_Rect box{};
        // The scan comes first because it yields the bounding box that the device and wmf_play
        // both need.
        if (wmf_scan(api, 0, &box) == wmf_E_None) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            device->bbox = box;
            // Pictures inside the metafile go into the document, never into
            // files beside it.
            device->flags |= WMF_SVG_INLINE_IMAGES;
            // Its scope matters: the destructor puts the device's function table back, which must
            // happen while `api` still exists.
            WmfExactColours exact(api);
            device->out = exact.stream();
            unsigned int width = 0;
            unsigned int height = 0;
            wmf_display_size(api, &width, &height, 96, 96);
            device->width = width;
            device->height = height;
            played = wmf_play(api, 0, &box) == wmf_E_None;
            // The stream belongs to `exact`, which ends with this block, so the device must not
            // keep the pointer.
            device->out = nullptr;
            out = exact.svg();
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    if (!played || out.isEmpty())
        notValid();
    return svgTextAsUtf8(out);
}

} // namespace platform::pictures
