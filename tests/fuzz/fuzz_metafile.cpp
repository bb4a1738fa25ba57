// What Vindle itself reads of a metafile before and after the helper that
// draws it: the enhanced metafile's records with their 8-bit text widened,
// the Windows metafile converter's SVG with its text read as code page
// 936, and the picture the helper hands back. Each either fails as
// "Metafile is not valid" or keeps its promise. (The converting libraries
// themselves run only in the helper process, under its own limits.)

#include "platform/core/Failure.h"
#include "platform/pictures/MetafileText.h"
#include "platform/pictures/RenderedImage.h"
#include "tests/fuzz/FuzzInput.h"

#include <QtEndian>

namespace {

void expectNotValid(const platform::Failure &failure)
{
    if (failure.message() != QLatin1String("Metafile is not valid"))
        fuzz::broken("an unexpected failure:", failure.message());
}

// Records end to end, each at least 8 bytes and a multiple of 4, the last
// one EMR_EOF, the header's byte count the whole, its record count within
// that at 8 bytes a record.
void checkFraming(const QByteArray &emf)
{
    qsizetype at = 0;
    quint32 type = 0;
    while (at < emf.size()) {
        if (emf.size() - at < 8)
            fuzz::broken("a record cut short in the widened metafile");
        type = qFromLittleEndian<quint32>(emf.constData() + at);
        const quint32 size = qFromLittleEndian<quint32>(emf.constData() + at + 4);
        if (size < 8 || size % 4 || size > quint64(emf.size() - at))
            fuzz::broken("a badly framed record in the widened metafile");
        at += size;
    }
    if (type != 14)
        fuzz::broken("the widened metafile does not end with EMR_EOF");
    if (qFromLittleEndian<quint32>(emf.constData() + 4) >= 52
        && qFromLittleEndian<quint32>(emf.constData() + 48) != quint32(emf.size()))
        fuzz::broken("the header's byte count is not the widened metafile's size");
    if (qFromLittleEndian<quint32>(emf.constData() + 4) >= 56
        && qFromLittleEndian<quint32>(emf.constData() + 52) > quint32(emf.size()) / 8)
        fuzz::broken("the header claims more records than the widened metafile can hold");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const QByteArray wide = platform::pictures::emfWithWideText(input);
        checkFraming(wide);
        // Widening twice changes nothing more.
        if (platform::pictures::emfWithWideText(wide) != wide)
            fuzz::broken("widening a widened metafile changed it");
    } catch (const platform::Failure &failure) {
        expectNotValid(failure);
    }

    const QByteArray svg = platform::pictures::svgTextAsUtf8(input);
    if (svg.count("</text>") != input.count("</text>") || !svg.startsWith(input.left(input.indexOf("<text"))))
        fuzz::broken("reading the text changed the document around it");

    try {
        const QImage image = platform::pictures::decodeRenderedImage(input);
        if (image.isNull() || image.width() != qFromLittleEndian<quint32>(input.constData() + 8))
            fuzz::broken("a picture other than the one handed back");
    } catch (const platform::Failure &failure) {
        expectNotValid(failure);
    }
    return 0;
}
