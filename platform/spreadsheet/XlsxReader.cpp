// Office Open XML workbooks (.xlsx), transitional and strict: the package's
// relationships lead to the workbook, its worksheets, shared strings and
// styles. A worksheet is read cell by cell as it inflates, and only the
// cells stored in it cost time and memory. A formula's result is the one
// the file stores, as the office program that saved it shows it; the
// formula itself is never computed.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/SpreadsheetDates.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "platform/spreadsheet/XmlPart.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <map>

namespace platform::spreadsheet {
namespace {

constexpr std::string_view kTransitionalMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
// The relationship namespaces of both flavours end so.
constexpr std::string_view kRelationshipsEnding = "relationships";
// What one part may inflate to: a worksheet of a million rows of members
// stays far below it.
constexpr std::int64_t kMaxPartBytes = 256 * 1024 * 1024;
// The sheet's last column is XFD: 24 * 676 + 6 * 26 + 4 = 16384. Rows and columns count from 1
// here, so both limits are themselves valid positions.
constexpr std::uint32_t kLastRow = 1048576;
constexpr std::uint32_t kLastColumn = 16384;

// Keeps elements of other vocabularies from being taken for cells or styles that happen to share a
// local name. An element without a namespace passes too.
bool isMain(const XmlPart &xml)
{
    const std::string_view ns = xml.ns();
    return ns == kTransitionalMain || ns == kStrictMain || ns.empty();
}

// The characters a writer escaped as _xHHHH_ (a carriage return is
// _x000D_; a literal "_x" is written _x005F_x).
QString decodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A whole escape is seven characters, i to i + 6, so one cut off by the end of the text
        // stays as it is.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Together with the loop's own step this moves past the closing underscore. The
                // decoded character is not looked at again: "_x005F_x000D_" gives "_" and then the
                // plain text "x000D_", not a carriage return.
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// "AB12" as row 12, column 28; false when it is no cell of a sheet.
bool parseReference(const QString &reference, std::uint32_t &row, std::uint32_t &column)
{
    // Wider than the results, and checked against the limits after each character, so a very long
    // reference is refused before the sums can overflow.
    std::uint64_t c = 0, r = 0;
    qsizetype i = 0;
    // isLetter() also accepts letters beyond ASCII, for which the subtraction of 'A' would make no
    // sense; hence the second test.
    for (; i < reference.size() && reference.at(i).isLetter() && reference.at(i).unicode() < 128; ++i) {
        // Base 26 with digits from 1 to 26 and no zero: "AB" is 1 * 26 + 2 = 28.
        c = c * 26 + (reference.at(i).toUpper().unicode() - 'A' + 1);
        if (c > kLastColumn)
            return false;
    }
    // Letters alone or digits alone name no single cell.
    if (i == 0 || i == reference.size())
        return false;
    for (; i < reference.size(); ++i) {
        const QChar digit = reference.at(i);
        if (digit < u'0' || digit > u'9')
            return false;
        r = r * 10 + (digit.unicode() - '0');
        if (r > kLastRow)
            return false;
    }
    // Both results are written before row 0 is refused, so they mean something only when the
    // function returns true.
    row = static_cast<std::uint32_t>(r);
    column = static_cast<std::uint32_t>(c);
    return row >= 1;
}

// The text of a shared or inline string: its runs' texts, without the
// phonetic guide (<rPh>) that annotates them.
QString readRichText(XmlPart &xml)
{
    QString out;
    // Expects the reader on the start of the enclosing element; its depth is taken before moving
    // on and bounds the loop. Elements not named below, such as a run, are entered rather than
    // skipped, which is how the <t> inside them is found.
    for (const int depth = xml.depth(); xml.nextStartWithin(depth);) {
        if (xml.is("t"))
            out += xml.readText();
        else if (xml.is("rPh") || xml.is("phoneticPr") || xml.is("extLst"))
            xml.skipElement();
    }
    return decodeEscapes(out);
}

// Reads the workbook's own parts once, on construction, and each worksheet only when readSheet()
// asks for it. Relationships turn ids and types into part names; from them come the list of
// worksheets, the formats and the shared strings. readCell() then joins a cell's stored value with
// these tables and adds the result to the SheetData. The strings and the date system in m_data are
// shared by all sheets, and reading a sheet may append further strings there.
class XlsxFile : public WorkbookFile
{
public:
    explicit XlsxFile(const QString &path) : m_zip(path, kXlsxFormatName)
    {
        const QString workbookPart = officeDocument();
        const auto related = relationships(workbookPart, /*required=*/true);
        // Sets date1904, which readCell() needs to turn ISO dates into serial numbers, so it has
        // to be done before any sheet is read.
        readWorkbook(workbookPart, related);
        readStyles(related);
        // Has to come before any cell is read: cells append their own texts to the same table, and
        // the shared strings must hold its first places for their indexes to be right.
        readSharedStrings(related);
    }

    std::optional<SheetData> readSheet(std::size_t index) override
    {
        // The index counts worksheets only; sheets of other kinds were left out of m_sheetParts.
        if (index >= m_sheetParts.size())
            return std::nullopt;
        const auto part = m_zip.require(m_sheetParts[index]);
        XmlPart xml(*part, kMaxPartBytes, damage());
        SheetData sheet;
        if (!xml.next() || !xml.isStart() || !xml.is("worksheet"))
            damaged("a worksheet's part holds no worksheet");
        // Negative until <sheetData> is met, then its depth. It tells the part before the cells
        // from the cells and recognises the closing tag that ends the loop.
        int dataDepth = -1;
        // The position of the last cell or row read. Both may omit their reference and then follow
        // on from it: after C5, a cell without one is D5. readCell() updates the two in place.
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        while (xml.next()) {
            if (xml.isEnd() && xml.depth() == dataDepth)
                break; // nothing after the cells matters here
            if (!xml.isStart() || !isMain(xml))
                continue;
            if (dataDepth < 0) {
                if (xml.is("sheetData"))
                    dataDepth = xml.depth();
                else if (xml.depth() == 1)
                    xml.skipElement();
            } else if (xml.is("row")) {
                row = rowNumber(xml, row);
                // The first cell without a reference adds one to this and lands in column 1.
                column = 0;
            } else if (xml.is("c")) {
                readCell(xml, sheet, row, column);
            }
        }
        sheet.finish();
        return sheet;
    }

private:
    struct Relationship
    {
        QString type; // the last step of its type: "worksheet", "styles", ...
        QString part; // resolved
    };

    std::function<void(const char *)> damage() const
    {
        // Holds a plain pointer to this object, so the callback must not outlive it; the XmlPart
        // readers given it are all local to the methods here.
        return [this](const char *what) { damaged(what); };
    }
    [[noreturn]] void damaged(const char *what) const { failDamaged(m_zip.path(), kXlsxFormatName, what); }

    // The relationships of a part ("" for the package itself), by id.
    std::map<QString, Relationship> relationships(const QString &source, bool required) const
    {
        // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty source gives
        // "_rels/.rels".
        const QString folder = source.section(QLatin1Char('/'), 0, -2);
        const QString file = source.section(QLatin1Char('/'), -1);
        const QString name = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file
            + QStringLiteral(".rels");
        std::map<QString, Relationship> out;
        const auto part = required ? m_zip.require(name) : m_zip.open(name);
        if (!part)
            return out;
        XmlPart xml(*part, kMaxPartBytes, damage());
        while (xml.next()) {
            if (!xml.isStart() || !xml.is("Relationship"))
                continue;
            // An external target lies outside the package and has no part to resolve. A sheet that
            // refers to one is then reported as lacking its part.
            if (xml.attribute("TargetMode").value_or(QString()).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
                continue;
            const QString target = xml.attribute("Target").value_or(QString());
            // The full type differs between the transitional and strict flavours, but its last
            // step is the same, so one comparison serves both.
            const QString type = xml.attribute("Type").value_or(QString()).section(QLatin1Char('/'), -1);
            const QString id = xml.attribute("Id").value_or(QString());
            const QString resolved = resolvePartName(source.isEmpty() ? QStringLiteral("/") : source, target);
            // Entries without an id or a resolvable target are dropped. When an id appears twice,
            // the later entry wins.
            if (!id.isEmpty() && !resolved.isEmpty())
                out[id] = {type, resolved};
        }
        return out;
    }

    QString officeDocument() const
    {
        const auto related = relationships(QString(), /*required=*/false);
        const Relationship *document = relatedOfType(related, "officeDocument");
        // The usual place of the workbook serves when the package's relationships are absent or
        // name no document, which is why they are not required above.
        return document ? document->part : QStringLiteral("xl/workbook.xml");
    }

    // The first match in the order of ids, or null. The pointer leads into the map given and is
    // good only as long as that map lives.
    static const Relationship *relatedOfType(const std::map<QString, Relationship> &related, const char *type)
    {
        for (const auto &[id, relation] : related) {
            if (relation.type == QLatin1String(type))
                return &relation;
        }
        return nullptr;
    }

    void readWorkbook(const QString &workbookPart, const std::map<QString, Relationship> &related)
    {
        const auto part = m_zip.require(workbookPart);
        XmlPart xml(*part, kMaxPartBytes, damage());
        if (!xml.next() || !xml.isStart() || !xml.is("workbook"))
            damaged("no workbook in the workbook's part");
        while (xml.next()) {
            if (!xml.isStart() || !isMain(xml))
                continue;
            if (xml.is("workbookPr")) {
                const QString date1904 = xml.attribute("date1904").value_or(QString());
                m_data.date1904 = date1904 == QLatin1String("1") || date1904 == QLatin1String("true");
            } else if (xml.is("sheet")) {
                // The id that leads to the part is the one in the relationships namespace, whose
                // full name depends on the flavour; hence the match on its ending.
                const auto id = xml.attributeInNamespaceEnding("id", kRelationshipsEnding);
                const auto found = id ? related.find(*id) : related.end();
                if (found == related.end())
                    damaged("a sheet without its part");
                // Chart sheets and the like are no worksheets.
                if (found->second.type == QLatin1String("worksheet"))
                    m_sheetParts.push_back(found->second.part);
            } else if (xml.is("definedNames") || xml.is("extLst")) {
                xml.skipElement();
            }
        }
    }

    void readStyles(const std::map<QString, Relationship> &related)
    {
        const Relationship *styles = relatedOfType(related, "styles");
        const auto part = styles ? m_zip.open(styles->part) : nullptr;
        // Added before the early return, so format 0 exists even without a styles part. readCell()
        // falls back on it when a style index is missing from the list.
        m_data.formats.push_back(builtInFormat(0)); // cells without a style
        if (!part)
            return;
        std::map<int, QString> custom;
        std::vector<int> xfFormatIds;
        XmlPart xml(*part, kMaxPartBytes, damage());
        int cellXfsDepth = -1;
        while (xml.next()) {
            if (xml.isEnd() && xml.depth() == cellXfsDepth)
                cellXfsDepth = -1;
            if (!xml.isStart() || !isMain(xml))
                continue;
            if (xml.is("numFmt")) {
                custom[xml.attribute("numFmtId").value_or(QString()).toInt()] = xml.attribute("formatCode").value_or(QString());
            } else if (xml.is("cellXfs")) {
                // From here until the matching end tag, <xf> elements directly below are the ones
                // that cells' style indexes count.
                cellXfsDepth = xml.depth();
            } else if (xml.is("xf") && cellXfsDepth >= 0 && xml.depth() == cellXfsDepth + 1) {
                // Only the cells' formats (cellXfs): the cell styles' own
                // (cellStyleXfs) are another list.
                xfFormatIds.push_back(xml.attribute("numFmtId").value_or(QString()).toInt());
            } else if (xml.is("cellStyleXfs") || xml.is("fonts") || xml.is("fills") || xml.is("borders") || xml.is("dxfs")
                       || xml.is("extLst")) {
                // Skipping <dxfs> also matters for the number formats: a <numFmt> in there would
                // otherwise enter the custom map and could replace one of the same id.
                xml.skipElement();
            }
        }
        // One format per number format id, whichever styles use it.
        std::map<int, std::uint16_t> byId;
        m_xfFormats.clear();
        // Done after the whole part is read, so a custom code is found wherever it stood. Ids 0,
        // 14, 14 append two formats after the default one and make m_xfFormats 1, 2, 2.
        for (const int id : xfFormatIds) {
            auto known = byId.find(id);
            if (known == byId.end()) {
                const auto code = custom.find(id);
                // A code the file defines itself takes precedence over the built-in format of the
                // same id.
                m_data.formats.push_back(code != custom.end() ? classifyFormat(code->second) : builtInFormat(id));
                // The stored index never exceeds 8191; ids whose own entry would lie beyond it
                // share that one.
                known =
                    byId.emplace(id, static_cast<std::uint16_t>(std::min<std::size_t>(m_data.formats.size() - 1, 8191))).first;
            }
            m_xfFormats.push_back(known->second);
        }
    }

    void readSharedStrings(const std::map<QString, Relationship> &related)
    {
        const Relationship *strings = relatedOfType(related, "sharedStrings");
        const auto part = strings ? m_zip.open(strings->part) : nullptr;
        if (!part)
            return;
        XmlPart xml(*part, kMaxPartBytes, damage());
        while (xml.next()) {
            if (xml.isStart() && xml.is("si") && isMain(xml)) {
                // One entry for each <si>, even an empty one, since cells refer to them by
                // position.
                m_data.strings.append(readRichText(xml));
                ++m_sharedStrings;
            }
        }
    }

    std::uint32_t rowNumber(const XmlPart &xml, std::uint32_t previous) const
    {
        const auto given = xml.attribute("r");
        // Rows may leave out their number and then follow the previous one: after row 5 comes 6,
        // and the first is 1.
        if (!given)
            return previous + 1;
        bool ok = false;
        const uint number = given->toUInt(&ok);
        if (!ok || number < 1 || number > kLastRow)
            damaged("row number beyond the sheet's edge");
        return number;
    }

    void readCell(XmlPart &xml, SheetData &sheet, std::uint32_t &row, std::uint32_t &column)
    {
        // A given reference sets both row and column, and so overrides the number of the enclosing
        // <row>.
        if (const auto reference = xml.attribute("r")) {
            if (!parseReference(*reference, row, column))
                damaged("cell beyond the sheet's edge");
        } else if (++column > kLastColumn || row < 1) {
            damaged("cell beyond the sheet's edge");
        }
        // The attributes are read before the loop below moves the reader on to the cell's
        // children. A cell without a type is a number.
        const QString type = xml.attribute("t").value_or(QStringLiteral("n"));
        // A missing or unreadable style becomes 0, the first entry of cellXfs. A negative one, or
        // one past the list, gets the default format instead.
        const int style = xml.attribute("s").value_or(QString()).toInt();
        const std::uint16_t format = style >= 0 && static_cast<std::size_t>(style) < m_xfFormats.size()
            ? m_xfFormats[static_cast<std::size_t>(style)]
            : std::uint16_t(0);
        std::optional<QString> value;
        std::optional<QString> inlineText;
        for (const int depth = xml.depth(); xml.nextStartWithin(depth);) {
            if (xml.is("v"))
                value = xml.readText();
            else if (xml.is("is"))
                inlineText = readRichText(xml);
            else
                xml.skipElement(); // the formula and whatever else: the stored value counts
        }
        const auto r = row;
        // Fits, as the column is at most 16384 by now.
        const auto c = static_cast<std::uint16_t>(column);
        if (type == QLatin1String("inlineStr")) {
            // The text joins the workbook's string table behind the shared strings; the cell keeps
            // only its place there.
            if (inlineText)
                sheet.addText(r, c, m_data.strings.append(*inlineText));
            return;
        }
        if (!value)
            return; // formatting only, or a formula without a stored result
        if (type == QLatin1String("s")) {
            bool ok = false;
            const uint index = value->trimmed().toUInt(&ok);
            // Compared with the count of shared strings, not the size of the table: an index past
            // them could otherwise hit a text that some cell appended earlier.
            if (!ok || index >= m_sharedStrings)
                damaged("shared string index out of range");
            sheet.addText(r, c, index);
        } else if (type == QLatin1String("str")) {
            // A formula's text result stands in the cell itself and may hold escapes, just as the
            // other strings do.
            sheet.addText(r, c, m_data.strings.append(decodeEscapes(*value)));
        } else if (type == QLatin1String("b")) {
            sheet.addBoolean(r, c, value->trimmed() == QLatin1String("1") || value->trimmed() == QLatin1String("true"));
        } else if (type == QLatin1String("e")) {
            sheet.addError(r, c, errorCode(value->trimmed()));
        } else if (type == QLatin1String("d")) {
            // The same day has a different serial number in the 1900 and 1904 date systems, so the
            // workbook's setting goes along.
            const auto serial = serialOfIsoDate(value->trimmed(), m_data.date1904);
            if (!serial)
                damaged("date that is no date");
            sheet.addNumber(r, c, *serial, format);
        } else if (!value->trimmed().isEmpty()) {
            bool ok = false;
            const double number = value->trimmed().toDouble(&ok);
            if (!ok)
                damaged("number that is no number");
            sheet.addNumber(r, c, number, format);
        }
    }

    ZipPackage m_zip;
    std::vector<QString> m_sheetParts;      // the worksheets, in the workbook's order
    std::vector<std::uint16_t> m_xfFormats; // a cell's style index to its format in m_data.formats
    std::uint32_t m_sharedStrings = 0;      // the first strings of m_data.strings
};

} // namespace

std::unique_ptr<WorkbookFile> openXlsx(const QString &path)
{
    // The constructor already reads the workbook, styles and shared strings, so damage in those
    // parts shows up here; damage in a worksheet shows up only in readSheet().
    return std::make_unique<XlsxFile>(path);
}

} // namespace platform::spreadsheet
