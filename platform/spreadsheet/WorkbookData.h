#pragma once

#include "platform/spreadsheet/Automation.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::spreadsheet {

// How a number format shows a number.
struct NumberFormat
{
    enum class Category { General, Number, Percent, Date, Currency, Hidden, Text };
    Category category = Category::General;
    QString code; // the format code as stored ("0.00", "yyyy-mm-dd", ";;;")
};

// Works out a format code's category.
NumberFormat classifyFormat(const QString &code);
// The built-in formats of the spreadsheet files, by number.
NumberFormat builtInFormat(int id);
// The text a number shows in the format; `date1904` for workbooks that count
// days from 1904.
QString displayNumber(double value, const NumberFormat &format, bool date1904);

// The texts of a workbook's cells in one buffer: a string costs its
// characters and one offset, not an object of its own.
class StringPool
{
public:
    std::uint32_t append(const QString &text);
    QString at(std::uint32_t index) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_ends.size()); }
    void reserve(std::uint32_t strings, qsizetype characters);

private:
    QString m_characters;
    std::vector<std::uint32_t> m_ends; // where each string ends in m_characters
};

// One worksheet's cells, as loaded from a file: compact, sorted by row and
// column, looked up by binary search. Rows and columns count from 1.
class SheetData
{
public:
    // No sheet holds more: what a file asks for beyond it (a cell repeated
    // over a whole sheet, say) fails with a clear message instead of taking
    // all memory. 2^23 cells take 128 MiB.
    static constexpr std::size_t kMaxCells = std::size_t(1) << 23;

    void addText(std::uint32_t row, std::uint16_t column, std::uint32_t stringIndex);
    void addNumber(std::uint32_t row, std::uint16_t column, double value, std::uint16_t format);
    void addBoolean(std::uint32_t row, std::uint16_t column, bool value);
    void addError(std::uint32_t row, std::uint16_t column, std::uint8_t code);
    // A value whose shown text the file itself stores (OpenDocument keeps
    // what the office program displayed beside the value).
    void addShownValue(std::uint32_t row, std::uint16_t column, CellValue::Kind kind, double number, std::uint32_t shownText);
    void reserve(std::size_t cells) { m_cells.reserve(std::min(cells, kMaxCells)); }
    // Sorts the cells; a later cell at the same place wins.
    void finish();

    std::size_t cellCount() const { return m_cells.size(); }
    // False once kMaxCells cells are held: the reader fails the sheet.
    bool hasRoom() const { return m_cells.size() < kMaxCells; }

    // What the workbook's strings, formats and date system say about a cell.
    CellValue value(std::uint32_t row, std::uint16_t column, const StringPool &strings,
                    const std::vector<NumberFormat> &formats) const;
    QString text(std::uint32_t row, std::uint16_t column, const StringPool &strings, const std::vector<NumberFormat> &formats,
                 bool date1904) const;

private:
    struct Cell
    {
        double value; // a number; a text's string index; a truth value; an error code; a shown value's index
        std::uint32_t row;
        std::uint16_t column;
        std::uint16_t kindAndFormat; // kind in the low 3 bits, format index above
    };
    struct ShownValue
    {
        double number;
        std::uint32_t text;
        CellValue::Kind kind;
    };
    const Cell *find(std::uint32_t row, std::uint16_t column) const;
    void add(const Cell &cell);

    std::vector<Cell> m_cells;
    std::vector<ShownValue> m_shown;
};

// What a whole workbook shares: its strings, number formats and date system.
struct WorkbookData
{
    StringPool strings; // shared strings and every other text of the cells
    std::vector<NumberFormat> formats;
    bool date1904 = false;
};

// A workbook file opened for reading. What the whole workbook shares is read
// when it is opened; a worksheet's cells only when that worksheet is asked
// for, so a sheet nobody asks for costs nothing.
class WorkbookFile
{
public:
    virtual ~WorkbookFile() = default;
    // The cells of the worksheet at `index` (from 0; worksheets only, chart
    // sheets not counted, in the workbook's order), or nullopt when the
    // workbook has no such worksheet. Its texts join data().strings. Throws
    // Failure for a damaged sheet.
    virtual std::optional<SheetData> readSheet(std::size_t index) = 0;
    const WorkbookData &data() const { return m_data; }

protected:
    WorkbookData m_data;
};

// The names of the error values by their code in the files, and back.
QString errorName(std::uint8_t code);
std::uint8_t errorCode(QStringView name);

// Files beyond this size are not read: the import fails with a clear message.
constexpr qint64 kMaxWorkbookBytes = 64 * 1024 * 1024;

// Opens a workbook file by what it holds, whatever its name says: .xls
// (BIFF8, the 97-2003 format) by our own record reader, .xlsx (Office Open
// XML, transitional and strict) and .ods (OpenDocument) by our own readers
// of their zip packages. Throws Failure with a clear message for a file that
// is missing, not a workbook, of an older format, truncated, encrypted or
// too large.
std::unique_ptr<WorkbookFile> openWorkbook(const QString &path);
std::unique_ptr<WorkbookFile> openXls(const QString &path);
std::unique_ptr<WorkbookFile> openXlsx(const QString &path);
std::unique_ptr<WorkbookFile> openOds(const QString &path);
// The cells of an .xls file's workbook stream, already taken out of its
// compound file; `path` names the file in messages.
std::unique_ptr<WorkbookFile> openBiff8(const QByteArray &stream, const QString &path);

} // namespace platform::spreadsheet
