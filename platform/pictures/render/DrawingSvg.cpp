#include "platform/core/Failure.h"
#include "platform/pictures/MetafileToSvg.h"
#include "platform/pictures/RenderedImage.h"
#include "platform/pictures/render/Drawing.h"

#include <QPainter>
#include <QSvgRenderer>

namespace platform::pictures {

QByteArray metafileAsSvg(const QByteArray &file, bool enhanced)
{
    return enhanced ? emfToSvg(file) : wmfToSvg(file);
}

QImage drawMetafile(const QByteArray &file, bool enhanced)
{
    QSvgRenderer renderer(metafileAsSvg(file, enhanced));
    if (!renderer.isValid())
        throw Failure(QStringLiteral("Metafile is not valid"));
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSize(256, 256);
    // Its own proportions, within the largest picture handed back.
    size = size.boundedTo(QSize(kMaxRenderedSide, kMaxRenderedSide)).expandedTo(QSize(1, 1));
    if (renderer.defaultSize().width() > size.width() || renderer.defaultSize().height() > size.height())
        size = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

} // namespace platform::pictures
