// What the zip readers of both platforms share: the part names.
#include "platform/spreadsheet/ZipPackage.h"

#include "platform/spreadsheet/Damaged.h"

#include <QStringList>
#include <QUrl>

namespace platform::spreadsheet {

std::unique_ptr<PackagePart> ZipPackage::require(const QString &name) const
{
    auto part = open(name);
    if (!part)
        failDamaged(m_path, m_formatName, QStringLiteral("part %1 missing").arg(name).toUtf8().constData());
    return part;
}

QString resolvePartName(const QString &source, const QString &target)
{
    QString path = QUrl::fromPercentEncoding(QString(target).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8());
    if (!path.startsWith(QLatin1Char('/')))
        path = source.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + path;
    QStringList kept;
    for (const QString &step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (kept.isEmpty())
                return QString();
            kept.removeLast();
            continue;
        }
        kept << step;
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace platform::spreadsheet
