#include "platform/spreadsheet/ZipPackage.h"

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"

#include <QFile>
#include <QUrl>

#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

namespace platform::spreadsheet {
namespace {

// A zip of a workbook holds some dozens of parts; a directory of more is
// refused before libgsf builds it.
constexpr int kMaxParts = 10000;

// The child of a zip folder named `name`, letters compared without case.
GsfInput *childByName(GsfInfile *folder, const QString &name)
{
    const int count = gsf_infile_num_children(folder);
    for (int i = 0; i < count; ++i) {
        const char *childName = gsf_infile_name_by_index(folder, i);
        if (childName && QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) == 0)
            return gsf_infile_child_by_index(folder, i);
    }
    return nullptr;
}

} // namespace

PackagePart::~PackagePart()
{
    g_object_unref(m_input);
}

std::int64_t PackagePart::size() const
{
    return gsf_input_size(m_input);
}

int PackagePart::read(char *buffer, int capacity)
{
    const gsf_off_t remaining = gsf_input_remaining(m_input);
    if (remaining <= 0)
        return 0;
    const auto count = static_cast<size_t>(std::min<gsf_off_t>(remaining, capacity));
    if (!gsf_input_read(m_input, count, reinterpret_cast<guint8 *>(buffer)))
        return -1;
    return static_cast<int>(count);
}

ZipPackage::ZipPackage(const QString &path, const QString &formatName) : m_path(path), m_formatName(formatName)
{
    ensureGsfInitialised();
    GError *error = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input) {
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        throw Failure(QStringLiteral("无法打开工作簿 %1: %2").arg(path, reason));
    }
    // The count of parts, from the end of the central directory (the last
    // 22 bytes when the zip carries no comment, as packages do not).
    const gsf_off_t size = gsf_input_size(input);
    if (size >= 22 && gsf_input_seek(input, size - 22, G_SEEK_SET) == FALSE) {
        const guint8 *end = gsf_input_read(input, 22, nullptr);
        if (end && end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6 && (end[10] | end[11] << 8) > kMaxParts) {
            g_object_unref(input);
            failDamaged(path, formatName, "more parts than a workbook has");
        }
        gsf_input_seek(input, 0, G_SEEK_SET);
    }
    m_zip = gsf_infile_zip_new(input, &error);
    g_object_unref(input);
    g_clear_error(&error);
    if (!m_zip)
        failDamaged(path, formatName, "not a zip package");
}

ZipPackage::~ZipPackage()
{
    if (m_zip)
        g_object_unref(m_zip);
}

std::unique_ptr<PackagePart> ZipPackage::open(const QString &name) const
{
    const QStringList steps = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return nullptr;
    GsfInfile *folder = m_zip;
    g_object_ref(folder);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        GsfInput *child = childByName(folder, steps.at(i));
        g_object_unref(folder);
        if (!child)
            return nullptr;
        const bool last = i + 1 == steps.size();
        if (last) {
            if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
                g_object_unref(child); // a folder, not a part
                return nullptr;
            }
            return std::make_unique<PackagePart>(child, name);
        }
        if (!GSF_IS_INFILE(child)) {
            g_object_unref(child);
            return nullptr;
        }
        folder = GSF_INFILE(child);
    }
    return nullptr;
}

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
