// .xlsx and .ods workbooks through liborcus, into the same in-memory model
// as the .xls reader.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/WorkbookData.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <ixion/address.hpp>
#include <ixion/cell_access.hpp>
#include <ixion/model_context.hpp>
#include <map>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>

namespace platform::spreadsheet {
namespace {

// Passes the length along, because a string_view need not end in a null character.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns ixion's error kinds into the one-byte codes that SheetData::addError takes; a kind without
// a case of its own becomes 0x2A.
std::uint8_t errorCode(ixion::formula_error_t error)
{
    switch (error) {
    case ixion::formula_error_t::ref_result_not_available: return 0x17;
    case ixion::formula_error_t::division_by_zero: return 0x07;
    case ixion::formula_error_t::name_not_found: return 0x1D;
    case ixion::formula_error_t::no_range_intersection: return 0x00;
    case ixion::formula_error_t::invalid_value_type: return 0x0F;
    default: return 0x2A;
    }
}

} // namespace

// Reads the whole file at once: a filter fills the orcus document, its formulas are computed, and
// every sheet is copied into a WorkbookData that needs nothing of the document afterwards.
WorkbookData loadWithOrcus(const QString &path)
{
    namespace ss = orcus::spreadsheet;
    WorkbookData book;
    try {
        ss::document doc({1048576, 16384});
        ss::import_factory factory(doc);
        const std::string file = QFile::encodeName(path).toStdString();
        // Only the file name's suffix decides, in either case: "list.ODS" goes to the .ods filter,
        // and every other name to the .xlsx one.
        if (QFileInfo(path).suffix().compare(QLatin1String("ods"), Qt::CaseInsensitive) == 0) {
            orcus::orcus_ods filter(&factory);
            filter.read_file(file);
        } else {
            orcus::orcus_xlsx filter(&factory);
            filter.read_file(file);
        }
        // Formula cells whose results the file does not carry (.ods) get them
        // computed; the others keep what the file says.
        doc.recalc_formula_cells();
        const ixion::model_context &model = doc.get_model_context();
        const ss::styles &styles = doc.get_styles();
        std::map<std::size_t, std::uint16_t> formatOfCellFormat;
        // Gives the index in book.formats for a cell format, adding it on first use. With three
        // formats there already, a new cell format gets index 3, and later cells of that format
        // find 3 in the map.
        const auto formatIndex = [&](std::size_t cellFormat) -> std::uint16_t {
            const auto known = formatOfCellFormat.find(cellFormat);
            if (known != formatOfCellFormat.end())
                return known->second;
            // Stays at its defaults when the cell format or its number format cannot be found.
            NumberFormat format;
            if (const ss::cell_format_t *xf = styles.get_cell_format(cellFormat)) {
                if (const ss::number_format_t *nf = styles.get_number_format(xf->number_format)) {
                    // A format string the file spells out decides; only without one is the
                    // identifier looked up among the built-in formats.
                    format = nf->format_string.empty() ? builtInFormat(static_cast<int>(nf->identifier))
                                                       : classifyFormat(fromUtf8(nf->format_string));
                }
            }
            book.formats.push_back(format);
            const auto index = static_cast<std::uint16_t>(book.formats.size() - 1);
            formatOfCellFormat[cellFormat] = index;
            return index;
        };
        for (std::size_t s = 0; s < doc.get_sheet_count(); ++s) {
            const ss::sheet *sheet = doc.get_sheet(static_cast<ss::sheet_t>(s));
            SheetData data;
            data.name = fromUtf8(doc.get_sheet_name(static_cast<ss::sheet_t>(s)));
            // The range is not valid for a sheet without data, which is still added below, so that
            // the sheets keep their positions.
            const ixion::abs_range_t used = sheet->get_data_range();
            if (used.valid()) {
                // Starts at the first row and column whatever the range's own start, and includes
                // its last ones: with last.row 3 and last.column 1 it visits 4 rows of 2 cells.
                for (ixion::row_t row = 0; row <= used.last.row; ++row) {
                    for (ixion::col_t col = 0; col <= used.last.column; ++col) {
                        const ixion::abs_address_t at(static_cast<ixion::sheet_t>(s), row, col);
                        const ixion::cell_access cell = model.get_cell_access(at);
                        // The document counts from 0 and SheetData from 1, so row 0, column 0 is
                        // stored as 1, 1. The last column, 16384, still fits 16 bits.
                        const auto r = static_cast<std::uint32_t>(row + 1);
                        const auto c = static_cast<std::uint16_t>(col + 1);
                        switch (cell.get_value_type()) {
                        case ixion::cell_value_t::string: {
                            // The text goes into the string table all sheets share; the cell keeps
                            // what append returns for it.
                            data.addText(r, c, book.strings.append(fromUtf8(cell.get_string_value())));
                            break;
                        }
                        case ixion::cell_value_t::numeric:
                            // Only numbers carry a format, so the format table grows only with
                            // those that numeric cells use.
                            data.addNumber(r, c, cell.get_numeric_value(), formatIndex(sheet->get_cell_format(row, col)));
                            break;
                        case ixion::cell_value_t::boolean: data.addBoolean(r, c, cell.get_boolean_value()); break;
                        case ixion::cell_value_t::error: data.addError(r, c, errorCode(cell.get_error_value())); break;
                        // Empty cells inside the range are not stored.
                        default: break;
                        }
                    }
                }
            }
            // Comes after the sheet's last cell and before the sheet is moved into the book.
            data.finish();
            book.sheets.push_back(std::move(data));
        }
    } catch (const Failure &) {
        // Lets a Failure through with its own message instead of having it wrapped by the handler
        // below.
        throw;
    } catch (const std::exception &e) {
        // Errors of the libraries become the Failure callers expect, with the path and the
        // library's own words; the partly filled book is dropped.
        throw Failure(QStringLiteral("无法读取工作簿 %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
    return book;
}

} // namespace platform::spreadsheet
