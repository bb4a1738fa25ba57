// The .xls reader. Input: a whole .xls file (it starts with the compound
// file's signature), or else the workbook stream inside one, so that the
// fuzzer reaches our record parser without going through the container
// first. Whatever it holds, the reader gives a workbook (perhaps without
// worksheets, which the import reports) or a Failure with a message, and
// every cell of the workbook can be shown.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "tests/fuzz/FuzzInput.h"

using namespace platform::spreadsheet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const std::unique_ptr<WorkbookFile> file = input.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
            ? openXls(fuzz::inputFile(input, QStringLiteral("fuzz.xls")))
            : openBiff8(input, QStringLiteral("fuzz.xls"));
        const WorkbookData &book = file->data();
        for (std::size_t index = 0; index < 4; ++index) {
            const std::optional<SheetData> sheet = file->readSheet(index);
            if (!sheet)
                break;
            for (std::uint32_t row = 1; row <= 40; ++row) {
                for (std::uint16_t column = 1; column <= 8; ++column) {
                    sheet->value(row, column, book.strings, book.formats);
                    sheet->text(row, column, book.strings, book.formats, book.date1904);
                }
            }
        }
    } catch (const platform::Failure &failure) {
        if (failure.message().isEmpty())
            fuzz::broken("a failure without a message");
    }
    return 0;
}
