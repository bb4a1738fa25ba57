#pragma once

#include <QString>

namespace platform::spreadsheet {

// The names the messages give the formats.
inline const QString kXlsFormatName = QStringLiteral("Excel 97-2003 工作簿");
inline const QString kXlsxFormatName = QStringLiteral("Excel 工作簿");
inline const QString kOdsFormatName = QStringLiteral("OpenDocument 电子表格");

// A file that is not the workbook it claims to be, or a damaged one: the
// operator reads which file and which format; `what` (English) tells
// whoever looks closer what the reader found.
[[noreturn]] void failDamaged(const QString &path, const QString &formatName, const char *what);

} // namespace platform::spreadsheet
