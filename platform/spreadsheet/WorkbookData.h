#pragma once

#include "platform/spreadsheet/Automation.h"

#include <QString>
#include <QStringList>

#include <cstdint>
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
    QString name;

    void addText(std::uint32_t row, std::uint16_t column, std::uint32_t stringIndex);
    void addNumber(std::uint32_t row, std::uint16_t column, double value, std::uint16_t format);
    void addBoolean(std::uint32_t row, std::uint16_t column, bool value);
    void addError(std::uint32_t row, std::uint16_t column, std::uint8_t code);
    void reserve(std::size_t cells) { m_cells.reserve(cells); }
    // Sorts the cells; a later cell at the same place wins.
    void finish();

    std::size_t cellCount() const { return m_cells.size(); }

    // What the workbook's strings, formats and date system say about a cell.
    CellValue value(std::uint32_t row, std::uint16_t column, const StringPool &strings,
                    const std::vector<NumberFormat> &formats) const;
    QString text(std::uint32_t row, std::uint16_t column, const StringPool &strings, const std::vector<NumberFormat> &formats,
                 bool date1904) const;

private:
    struct Cell
    {
        double value; // a number; a text's string index; a truth value; an error code
        std::uint32_t row;
        std::uint16_t column;
        std::uint16_t kindAndFormat; // kind in the low 3 bits, format index above
    };
    const Cell *find(std::uint32_t row, std::uint16_t column) const;

    std::vector<Cell> m_cells;
};

// A whole workbook in memory.
struct WorkbookData
{
    StringPool strings; // shared strings and every other text of the cells
    std::vector<NumberFormat> formats;
    std::vector<SheetData> sheets; // worksheets only, in the workbook's order
    bool date1904 = false;
};

// The names of the error values by their code in the files.
QString errorName(std::uint8_t code);

// Files beyond this size are not read: the import fails with a clear message.
constexpr qint64 kMaxWorkbookBytes = 64 * 1024 * 1024;

// Loads a workbook file: .xls (BIFF8, the 97-2003 format) by our own reader,
// .xlsx and .ods through liborcus. Throws Failure with a clear message for a
// file that is missing, not a workbook, truncated, encrypted or too large.
WorkbookData loadWorkbook(const QString &path);
WorkbookData loadXls(const QString &path);
WorkbookData loadWithOrcus(const QString &path);
// The cells of an .xls file's workbook stream, already taken out of its
// compound file; `path` names the file in messages.
WorkbookData loadBiff8(const QByteArray &stream, const QString &path);

} // namespace platform::spreadsheet
