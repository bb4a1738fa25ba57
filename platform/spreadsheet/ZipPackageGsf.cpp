#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/GsfLibrary.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <QFile>
#include <QStringList>

namespace platform::spreadsheet {
namespace {

// The child of a zip folder named `name`, letters compared without case.
GsfInput *childByName(GsfInfile *folder, const QString &name)
{
    const GsfLibrary &gsf = gsfLibrary();
    const int count = gsf.infile_num_children(folder);
    for (int i = 0; i < count; ++i) {
        const char *childName = gsf.infile_name_by_index(folder, i);
        if (childName && QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) == 0)
            return gsf.infile_child_by_index(folder, i);
    }
    return nullptr;
}

} // namespace

struct PackagePart::Stream
{
    explicit Stream(GsfInput *input) : input(input) {}
    ~Stream() { gsfLibrary().object_unref(input); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    GsfInput *input;
};

struct ZipPackage::Archive
{
    explicit Archive(GsfInfile *zip) : zip(zip) {}
    ~Archive() { gsfLibrary().object_unref(zip); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    GsfInfile *zip;
};

PackagePart::PackagePart(std::unique_ptr<Stream> stream, QString name) : m_stream(std::move(stream)), m_name(std::move(name)) {}

PackagePart::~PackagePart() = default;

std::int64_t PackagePart::size() const
{
    return gsfLibrary().input_size(m_stream->input);
}

int PackagePart::read(char *buffer, int capacity)
{
    const GsfLibrary &gsf = gsfLibrary();
    const gsf_off_t remaining = gsf.input_remaining(m_stream->input);
    if (remaining <= 0)
        return 0;
    const auto count = static_cast<size_t>(std::min<gsf_off_t>(remaining, capacity));
    if (!gsf.input_read(m_stream->input, count, reinterpret_cast<guint8 *>(buffer)))
        return -1;
    return static_cast<int>(count);
}

ZipPackage::ZipPackage(const QString &path, const QString &formatName) : m_path(path), m_formatName(formatName)
{
    const GsfLibrary &gsf = gsfLibrary();
    GError *error = nullptr;
    GsfInput *input = gsf.input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input) {
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        gsf.clear_error(&error);
        throw Failure(QStringLiteral("无法打开工作簿 %1: %2").arg(path, reason));
    }
    // The count of parts, from the end of the central directory (the last
    // 22 bytes when the zip carries no comment, as packages do not).
    const gsf_off_t size = gsf.input_size(input);
    if (size >= 22 && gsf.input_seek(input, size - 22, G_SEEK_SET) == FALSE) {
        const guint8 *end = gsf.input_read(input, 22, nullptr);
        if (end && end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6 && (end[10] | end[11] << 8) > kMaxPackageParts) {
            gsf.object_unref(input);
            failDamaged(path, formatName, "more parts than a workbook has");
        }
        gsf.input_seek(input, 0, G_SEEK_SET);
    }
    GsfInfile *zip = gsf.infile_zip_new(input, &error);
    gsf.object_unref(input);
    gsf.clear_error(&error);
    if (!zip)
        failDamaged(path, formatName, "not a zip package");
    m_archive = std::make_unique<Archive>(zip);
}

ZipPackage::~ZipPackage() = default;

std::unique_ptr<PackagePart> ZipPackage::open(const QString &name) const
{
    const QStringList steps = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return nullptr;
    const GsfLibrary &gsf = gsfLibrary();
    GsfInfile *folder = m_archive->zip;
    gsf.object_ref(folder);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        GsfInput *child = childByName(folder, steps.at(i));
        gsf.object_unref(folder);
        if (!child)
            return nullptr;
        const bool last = i + 1 == steps.size();
        if (last) {
            if (GsfInfile *childFolder = gsf.asFolder(child); childFolder && gsf.infile_num_children(childFolder) >= 0) {
                gsf.object_unref(child); // a folder, not a part
                return nullptr;
            }
            return std::make_unique<PackagePart>(std::make_unique<PackagePart::Stream>(child), name);
        }
        folder = gsf.asFolder(child);
        if (!folder) {
            gsf.object_unref(child);
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace platform::spreadsheet
