// The zip packages of .xlsx and .ods through zlib's minizip (Windows has
// no zip reader a program can call): the central directory indexed once,
// each part read through a handle of its own as it inflates.
#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <minizip/unzip.h>
// After unzip.h, which brings the zlib declarations it needs.
#include <minizip/iowin32.h>

namespace platform::spreadsheet {
namespace {

// A part's name as the package formats compare them: steps between "/",
// letters without case.
QString nameKey(const QString &name)
{
    return name.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/')).toCaseFolded();
}

// The zip at `path`, opened through the wide-character file functions
// (file names in any script), or null.
unzFile openZip(const QString &path)
{
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return unzOpen2_64(name.c_str(), &files);
}

} // namespace

struct PackagePart::Stream
{
    Stream(unzFile zip, std::int64_t size) : zip(zip), size(size) {}
    ~Stream()
    {
        unzCloseCurrentFile(zip);
        unzClose(zip);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    unzFile zip;
    std::int64_t size;
};

struct ZipPackage::Archive
{
    struct Entry
    {
        unz64_file_pos place;
        std::int64_t size;
    };
    QHash<QString, Entry> parts; // by nameKey(); the first of a name
};

PackagePart::PackagePart(std::unique_ptr<Stream> stream, QString name) : m_stream(std::move(stream)), m_name(std::move(name)) {}

PackagePart::~PackagePart() = default;

std::int64_t PackagePart::size() const
{
    return m_stream->size;
}

int PackagePart::read(char *buffer, int capacity)
{
    const int got = unzReadCurrentFile(m_stream->zip, buffer, static_cast<unsigned>(std::max(0, capacity)));
    return got < 0 ? -1 : got;
}

ZipPackage::ZipPackage(const QString &path, const QString &formatName)
    : m_path(path)
    , m_formatName(formatName)
    , m_archive(std::make_unique<Archive>())
{
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("无法打开工作簿 %1: %2").arg(path, probe.errorString()));
    probe.close();
    unzFile zip = openZip(path);
    if (!zip)
        failDamaged(path, formatName, "not a zip package");
    const auto closeZip = qScopeGuard([zip] { unzClose(zip); });
    // The count of parts from the end of the central directory, before
    // any of it is read.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        failDamaged(path, formatName, "not a zip package");
    if (global.number_entry > static_cast<ZPOS64_T>(kMaxPackageParts))
        failDamaged(path, formatName, "more parts than a workbook has");
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK)
            failDamaged(path, formatName, "zip directory damaged");
        unz_file_info64 about{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &about, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            failDamaged(path, formatName, "zip directory damaged");
        const QString partName = QString::fromUtf8(name, static_cast<qsizetype>(qstrnlen(name, sizeof name)));
        if (partName.endsWith(QLatin1Char('/')))
            continue; // a folder, not a part
        Archive::Entry entry{};
        if (unzGetFilePos64(zip, &entry.place) != UNZ_OK)
            failDamaged(path, formatName, "zip directory damaged");
        entry.size = static_cast<std::int64_t>(about.uncompressed_size);
        const QString key = nameKey(partName);
        if (!key.isEmpty() && !m_archive->parts.contains(key))
            m_archive->parts.insert(key, entry);
    }
}

ZipPackage::~ZipPackage() = default;

std::unique_ptr<PackagePart> ZipPackage::open(const QString &name) const
{
    const auto found = m_archive->parts.constFind(nameKey(name));
    if (found == m_archive->parts.constEnd())
        return nullptr;
    unzFile zip = openZip(m_path);
    if (!zip)
        return nullptr;
    if (unzGoToFilePos64(zip, &found->place) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }
    return std::make_unique<PackagePart>(std::make_unique<PackagePart::Stream>(zip, found->size), name);
}

} // namespace platform::spreadsheet
