#pragma once

#include "platform/core/Failure.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "tests/fuzz/FuzzInput.h"

// What every workbook reader promises, whatever the file: a workbook (its
// sheets perhaps empty or missing) or a Failure with a message; every cell
// can be shown, and a text shows its own characters.
namespace fuzz {

inline void checkWorkbook(const std::function<std::unique_ptr<platform::spreadsheet::WorkbookFile>()> &open)
{
    using namespace platform::spreadsheet;
    try {
        const std::unique_ptr<WorkbookFile> file = open();
        const WorkbookData &book = file->data();
        for (std::size_t index = 0; index < 3; ++index) {
            const std::optional<SheetData> sheet = file->readSheet(index);
            if (!sheet)
                break;
            if (sheet->cellCount() > SheetData::kMaxCells)
                broken("more cells than a sheet may hold");
            for (std::uint32_t row = 1; row <= 40; ++row) {
                for (std::uint16_t column = 1; column <= 10; ++column) {
                    const CellValue value = sheet->value(row, column, book.strings, book.formats);
                    const QString text = sheet->text(row, column, book.strings, book.formats, book.date1904);
                    if (value.kind == CellValue::Kind::Text && text != value.text)
                        broken("a text shown otherwise than stored", text + QLatin1String(" / ") + value.text);
                    if (value.kind == CellValue::Kind::Empty && !text.isEmpty())
                        broken("an empty cell that shows something", text);
                }
            }
        }
    } catch (const platform::Failure &failure) {
        if (failure.message().isEmpty())
            broken("a failure without a message");
    }
}

} // namespace fuzz
