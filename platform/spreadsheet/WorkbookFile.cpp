// Which reader a workbook file needs, by what the file holds: office
// programs and people rename files, so the name's ending only decides for a
// file that none of the readers knows.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <QFile>
#include <QFileInfo>

namespace platform::spreadsheet {
namespace {

const QByteArray kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZipSignature("PK\x03\x04", 4);

// The formats before BIFF8 whose files are a bare record stream (the 5.0/95
// format lies in a compound file and is told by the .xls reader).
QString olderExcelFormat(const QByteArray &head)
{
    if (head.size() < 4)
        return QString();
    const auto type = static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[0]) | static_cast<std::uint8_t>(head[1]) << 8);
    const auto length = static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[2]) | static_cast<std::uint8_t>(head[3]) << 8);
    if (length < 4 || length > 16)
        return QString();
    switch (type) {
    case 0x0009: return QStringLiteral("Excel 2.x");
    case 0x0209: return QStringLiteral("Excel 3.0");
    case 0x0409: return QStringLiteral("Excel 4.0");
    default: return QString();
    }
}

std::unique_ptr<WorkbookFile> openZipWorkbook(const QString &path)
{
    // An OpenDocument package names its kind in its first part.
    const ZipPackage zip(path, kXlsxFormatName);
    if (const auto mimetype = zip.open(QStringLiteral("mimetype"))) {
        char buffer[128] = {};
        const int got = mimetype->read(buffer, sizeof buffer - 1);
        const QByteArray kind(buffer, std::max(got, 0));
        if (kind.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            return openOds(path);
        if (kind.startsWith("application/vnd.oasis.opendocument"))
            throw Failure(QStringLiteral("文件 %1 是 OpenDocument 文档, 不是电子表格").arg(path));
    }
    if (zip.open(QStringLiteral("content.xml")) && !zip.open(QStringLiteral("[Content_Types].xml")))
        return openOds(path);
    return openXlsx(path);
}

} // namespace

void failDamaged(const QString &path, const QString &formatName, const char *what)
{
    throw Failure(QStringLiteral("工作簿 %1 已损坏或不是 %2 (%3)").arg(path, formatName, QString::fromUtf8(what)));
}

std::unique_ptr<WorkbookFile> openWorkbook(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw Failure(QStringLiteral("工作簿 %1 不存在").arg(path));
    if (info.size() > kMaxWorkbookBytes)
        throw Failure(QStringLiteral("工作簿 %1 太大 (超过 %2 MB)").arg(path).arg(kMaxWorkbookBytes / (1024 * 1024)));
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(8);
    file.close();
    if (head.startsWith(kCompoundFileSignature))
        return openXls(path);
    if (head.startsWith(kZipSignature))
        return openZipWorkbook(path);
    const QString older = olderExcelFormat(head);
    if (!older.isEmpty())
        throw Failure(QStringLiteral("工作簿 %1 是 %2 格式, 请另存为 Excel 97-2003 工作簿").arg(path, older));
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        failDamaged(path, kXlsxFormatName, "not a zip package");
    if (suffix == QLatin1String("ods"))
        failDamaged(path, kOdsFormatName, "not a zip package");
    return openXls(path);
}

} // namespace platform::spreadsheet
