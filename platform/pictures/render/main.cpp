// picture-render: draws one metafile for Vindle's preview, in a process of
// its own, so that a hostile file costs at most this process's limits.
// Usage: picture-render emf|wmf FILE [--svg]
// Writes the picture (RenderedImage.h) or, with --svg, the SVG document to
// standard output; exits 0 when it did, 1 with a reason on standard error.
#include "platform/core/Failure.h"
#include "platform/pictures/MetafileLoader.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/RenderedImage.h"
#include "platform/pictures/render/Drawing.h"
#include "platform/pictures/render/SelfLimits.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

bool writeAll(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == static_cast<size_t>(bytes.size())
        && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::pictures::limitThisProcess();
    platform::pictures::makeStandardOutputBinary();
    // No display needed: the picture is drawn into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: picture-render emf|wmf FILE [--svg]\n", stderr);
        return 2;
    }
    try {
        const QByteArray file = platform::pictures::readPictureFile(args.at(2), platform::pictures::kMaxMetafileBytes);
        const bool enhanced = args.at(1) == QLatin1String("emf");
        if (args.contains(QStringLiteral("--svg")))
            return writeAll(platform::pictures::metafileAsSvg(file, enhanced)) ? 0 : 1;
        return writeAll(platform::pictures::encodeRenderedImage(platform::pictures::drawMetafile(file, enhanced))) ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", platform::failureText(e).toLocal8Bit().constData());
        return 1;
    }
}
