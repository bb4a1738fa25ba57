// picture-render: draws one metafile for Vindle's preview, in a process of
// its own, so that a hostile file costs at most this process's limits.
// Usage: picture-render emf|wmf FILE [--svg]
// Writes the picture (RenderedImage.h) or, with --svg, the SVG document to
// standard output; exits 0 when it did, 1 with a reason on standard error.
#include "platform/core/Failure.h"
#include "platform/pictures/MetafileLoader.h"
#include "platform/pictures/MetafileToSvg.h"
#include "platform/pictures/PictureFiles.h"
#include "platform/pictures/RenderedImage.h"
#include "platform/pictures/render/SelfLimits.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QImage draw(const QByteArray &svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        throw platform::Failure(QStringLiteral("Metafile is not valid"));
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSize(256, 256);
    // Its own proportions, within the largest picture handed back.
    size =
        size.boundedTo(QSize(platform::pictures::kMaxRenderedSide, platform::pictures::kMaxRenderedSide)).expandedTo(QSize(1, 1));
    if (renderer.defaultSize().width() > size.width() || renderer.defaultSize().height() > size.height())
        size = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

bool writeAll(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == static_cast<size_t>(bytes.size())
        && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::pictures::limitThisProcess();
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
        const QByteArray svg =
            args.at(1) == QLatin1String("emf") ? platform::pictures::emfToSvg(file) : platform::pictures::wmfToSvg(file);
        if (args.contains(QStringLiteral("--svg")))
            return writeAll(svg) ? 0 : 1;
        return writeAll(platform::pictures::encodeRenderedImage(draw(svg))) ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", platform::failureText(e).toLocal8Bit().constData());
        return 1;
    }
}
