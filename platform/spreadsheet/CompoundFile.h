#pragma once

#include <QByteArray>
#include <QString>

namespace platform::spreadsheet {

// The workbook stream of a compound file (.xls), read whole: "Workbook" of
// the Excel 97-2003 format, or "Book" of Excel 5.0/95 (the records tell
// the version). Through libgsf's compound-file reader, or Windows' own
// structured storage (one file per platform). Throws Failure: the file
// cannot be opened (with the system's reason), is no compound file or has
// no workbook stream (damaged), is encrypted, or its stream is larger than
// kMaxWorkbookBytes.
QByteArray readWorkbookStream(const QString &path);

} // namespace platform::spreadsheet
