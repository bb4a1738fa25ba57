// OpenDocument spreadsheets (.ods): the cells of content.xml. What a cell
// shows is what the office program stored beside its value (its paragraphs),
// so no number style has to be worked out again. Repeated rows and cells
// cost only as many cells as hold something; covered cells under a merge
// still count as columns.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/SpreadsheetDates.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "platform/spreadsheet/XmlPart.h"
#include "platform/spreadsheet/ZipPackage.h"

namespace platform::spreadsheet {
namespace {

constexpr const char *kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char *kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char *kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char *kCalcExtension = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
constexpr std::int64_t kMaxContentBytes = 256 * 1024 * 1024;
constexpr std::uint64_t kLastRow = 1048576;
constexpr std::uint64_t kLastColumn = 16384;

bool in(const XmlPart &xml, const char *ns, std::string_view name)
{
    return xml.ns() == ns && xml.name() == name;
}

std::uint64_t repeats(const XmlPart &xml, const char *attribute)
{
    bool ok = false;
    const qulonglong count = xml.attribute(attribute, kTable).value_or(QStringLiteral("1")).toULongLong(&ok);
    return ok && count >= 1 ? count : 1;
}

// A paragraph's text as the office program shows it: runs of blanks, tabs
// and line ends in the XML are one blank, and none at the paragraph's start;
// <text:s text:c="n"/> is n blanks, <text:tab/> a tab, <text:line-break/>
// a line break. Notes and ruby annotations are not part of what is shown.
class ParagraphText
{
public:
    explicit ParagraphText(XmlPart &xml)
    {
        const int depth = xml.depth();
        while (xml.next()) {
            if (xml.isEnd() && xml.depth() == depth)
                return;
            if (xml.node() == XmlPart::Node::Text) {
                addCollapsing(xml.text());
            } else if (xml.isStart() && xml.ns() == kText) {
                if (xml.is("s")) {
                    bool ok = false;
                    const uint count = xml.attribute("c", kText).value_or(QStringLiteral("1")).toUInt(&ok);
                    // A paragraph holds far fewer blanks; a count beyond
                    // that is damage, not something to allocate.
                    m_text += QString(static_cast<qsizetype>(ok ? std::min<uint>(std::max<uint>(count, 1), 65536) : 1), u' ');
                    m_collapsing = false;
                } else if (xml.is("tab")) {
                    m_text += u'\t';
                    m_collapsing = false;
                } else if (xml.is("line-break")) {
                    m_text += u'\n';
                    m_collapsing = false;
                } else if (xml.is("note") || xml.is("ruby-text")) {
                    xml.skipElement();
                }
            } else if (xml.isStart() && xml.ns() == kOffice && xml.is("annotation")) {
                xml.skipElement();
            }
        }
    }
    const QString &text() const { return m_text; }

private:
    void addCollapsing(const QString &characters)
    {
        for (const QChar c : characters) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (!m_text.isEmpty() && !m_collapsing)
                    m_text += u' ';
                m_collapsing = true;
            } else {
                m_text += c;
                m_collapsing = false;
            }
        }
    }

    QString m_text;
    bool m_collapsing = false;
};

// One cell of a row, before the row's repetitions are known.
struct RowCell
{
    std::uint16_t column;
    CellValue::Kind kind;
    double number;
    std::uint32_t text; // a string of the workbook
};

class OdsFile : public WorkbookFile
{
public:
    explicit OdsFile(const QString &path) : m_zip(path, kOdsFormatName)
    {
        // The package names itself; a zip without content.xml is none.
        m_zip.require(QStringLiteral("content.xml"));
    }

    std::optional<SheetData> readSheet(std::size_t index) override
    {
        const auto part = m_zip.require(QStringLiteral("content.xml"));
        XmlPart xml(*part, kMaxContentBytes, [this](const char *what) { damaged(what); });
        if (!xml.next() || !xml.isStart() || !in(xml, kOffice, "document-content"))
            damaged("no document content");
        int spreadsheetDepth = -1;
        std::size_t tables = 0;
        while (xml.next()) {
            if (!xml.isStart())
                continue;
            if (spreadsheetDepth < 0) {
                if (in(xml, kOffice, "spreadsheet"))
                    spreadsheetDepth = xml.depth();
                else if (in(xml, kOffice, "automatic-styles") || in(xml, kOffice, "font-face-decls")
                         || in(xml, kOffice, "scripts"))
                    xml.skipElement();
                continue;
            }
            if (xml.depth() != spreadsheetDepth + 1 || !in(xml, kTable, "table")) {
                xml.skipElement();
                continue;
            }
            if (tables++ < index) {
                xml.skipElement(); // a sheet nobody asked for
                continue;
            }
            return readTable(xml);
        }
        if (spreadsheetDepth < 0)
            damaged("no spreadsheet in the document");
        return std::nullopt;
    }

private:
    [[noreturn]] void damaged(const char *what) const { failDamaged(m_zip.path(), kOdsFormatName, what); }

    SheetData readTable(XmlPart &xml)
    {
        SheetData sheet;
        std::uint64_t row = 1;
        for (const int depth = xml.depth(); xml.nextStartWithin(depth);) {
            if (in(xml, kTable, "table-row")) {
                readRow(xml, sheet, row);
            } else if (!(in(xml, kTable, "table-header-rows") || in(xml, kTable, "table-row-group")
                         || in(xml, kTable, "table-rows"))) {
                xml.skipElement(); // columns, shapes, forms: no cells
            }
        }
        sheet.finish();
        return sheet;
    }

    void readRow(XmlPart &xml, SheetData &sheet, std::uint64_t &row)
    {
        const std::uint64_t rowRepeats = repeats(xml, "number-rows-repeated");
        const int depth = xml.depth();
        std::vector<RowCell> cells;
        std::uint64_t column = 1;
        while (xml.nextStartWithin(depth)) {
            const bool covered = in(xml, kTable, "covered-table-cell");
            if (!covered && !in(xml, kTable, "table-cell")) {
                xml.skipElement();
                continue;
            }
            const std::uint64_t columnRepeats = repeats(xml, "number-columns-repeated");
            // A covered cell lies under a merged one: it shows nothing, but
            // it is a column.
            const std::optional<RowCell> cell = covered ? (xml.skipElement(), std::nullopt) : readCell(xml);
            if (cell) {
                for (std::uint64_t i = 0; i < columnRepeats && column + i <= kLastColumn; ++i) {
                    RowCell placed = *cell;
                    placed.column = static_cast<std::uint16_t>(column + i);
                    cells.push_back(placed);
                }
            }
            column = std::min(column + columnRepeats, kLastColumn + 1);
        }
        for (std::uint64_t i = 0; i < rowRepeats && row + i <= kLastRow && !cells.empty(); ++i) {
            for (const RowCell &cell : cells) {
                const auto r = static_cast<std::uint32_t>(row + i);
                if (cell.kind == CellValue::Kind::Text)
                    sheet.addText(r, cell.column, cell.text);
                else
                    sheet.addShownValue(r, cell.column, cell.kind, cell.number, cell.text);
            }
        }
        row = std::min(row + rowRepeats, kLastRow + 1);
    }

    // What a cell holds and shows, or nothing for an empty one. Leaves the
    // reader at the cell's end.
    std::optional<RowCell> readCell(XmlPart &xml)
    {
        const QString type = xml.attribute("value-type", kOffice).value_or(QString());
        const bool isError = xml.attribute("value-type", kCalcExtension).value_or(QString()) == QLatin1String("error");
        const auto number = [&](const char *attribute) {
            return xml.attribute(attribute, kOffice).value_or(QString()).toDouble();
        };
        RowCell cell{0, CellValue::Kind::Text, 0, 0};
        if (isError) {
            cell.kind = CellValue::Kind::Error;
        } else if (type == QLatin1String("float") || type == QLatin1String("percentage")) {
            cell.kind = CellValue::Kind::Number;
            cell.number = number("value");
        } else if (type == QLatin1String("currency")) {
            cell.kind = CellValue::Kind::Currency;
            cell.number = number("value");
        } else if (type == QLatin1String("date")) {
            cell.kind = CellValue::Kind::Date;
            cell.number = serialOfIsoDate(xml.attribute("date-value", kOffice).value_or(QString()), false).value_or(0);
        } else if (type == QLatin1String("time")) {
            cell.kind = CellValue::Kind::Date;
            cell.number = dayFractionOfDuration(xml.attribute("time-value", kOffice).value_or(QString())).value_or(0);
        } else if (type == QLatin1String("boolean")) {
            cell.kind = CellValue::Kind::Boolean;
            const QString truth = xml.attribute("boolean-value", kOffice).value_or(QString());
            cell.number = truth == QLatin1String("true") || truth == QLatin1String("1") ? 1 : 0;
        }
        const std::optional<QString> stringValue = xml.attribute("string-value", kOffice);

        QStringList paragraphs;
        for (const int depth = xml.depth(); xml.nextStartWithin(depth);) {
            if (in(xml, kText, "p"))
                paragraphs << ParagraphText(xml).text();
            else
                xml.skipElement(); // notes on the cell, drawings anchored to it
        }
        const bool shown = !paragraphs.isEmpty();
        QString text = paragraphs.join(u'\n');
        if (cell.kind == CellValue::Kind::Text) {
            if (stringValue && !stringValue->isEmpty())
                text = *stringValue;
            if (text.isEmpty())
                return std::nullopt;
        } else if (!shown) {
            // A writer that stored the value alone: shown as a plain number.
            text = cell.kind == CellValue::Kind::Boolean ? (cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                                         : displayNumber(cell.number, builtInFormat(0), false);
        }
        cell.text = m_data.strings.append(text);
        return cell;
    }

    ZipPackage m_zip;
};

} // namespace

std::unique_ptr<WorkbookFile> openOds(const QString &path)
{
    return std::make_unique<OdsFile>(path);
}

} // namespace platform::spreadsheet
