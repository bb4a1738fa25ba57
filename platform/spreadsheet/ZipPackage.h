#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform::spreadsheet {

inline constexpr int kMaxPackageParts = 10000;

// One part of a zip package, read as it inflates.
class PackagePart
{
public:
    // The zip reader's stream of the part (libgsf's, or minizip's on
    // Windows: one file per platform).
    struct Stream;
    PackagePart(std::unique_ptr<Stream> stream, QString name);
    ~PackagePart();
    PackagePart(const PackagePart &) = delete;
    PackagePart &operator=(const PackagePart &) = delete;

    const QString &name() const { return m_name; }
    // What the zip says the part inflates to.
    std::int64_t size() const;
    // Up to `capacity` bytes into `buffer`; 0 at the end, -1 when the data is
    // damaged.
    int read(char *buffer, int capacity);

private:
    std::unique_ptr<Stream> m_stream;
    QString m_name;
};

// A zip package (.xlsx, .ods): its parts found by name whatever their
// letter case (the package formats say names match so), each read as a
// stream, so a big part is never held whole in memory. A directory of more
// than kMaxPackageParts parts is refused before the reader builds it.
class ZipPackage
{
public:
    // Opens the file; a file that is no zip fails as a damaged workbook of
    // the format named.
    ZipPackage(const QString &path, const QString &formatName);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    // The part at `name` ("xl/workbook.xml", no leading "/"), or null.
    std::unique_ptr<PackagePart> open(const QString &name) const;
    // The part, or a failure that names it as missing.
    std::unique_ptr<PackagePart> require(const QString &name) const;

    const QString &path() const { return m_path; }
    const QString &formatName() const { return m_formatName; }

private:
    // The zip reader's view of the package.
    struct Archive;

    QString m_path;
    QString m_formatName;
    std::unique_ptr<Archive> m_archive;
};

// A part name `target` as seen from the part `source` ("xl/workbook.xml"):
// relative to the source's folder, or from the package's root when it
// begins with "/"; "." and ".." taken out, %-escapes decoded. Empty when it
// leads outside the package.
QString resolvePartName(const QString &source, const QString &target);

} // namespace platform::spreadsheet
