// The 97-2003 workbook format (BIFF8 records in an OLE2 compound file), and
// the Excel 5.0/95 format before it (BIFF5 and BIFF7, in the compound
// file's "Book" stream): the records the member import needs, each length
// and count checked against the data that is really there. BIFF5 keeps its
// strings as bytes in the workbook's code page (its CODEPAGE record; 1252,
// as Excel takes it, where there is none), in LABEL cells rather than a
// shared string table, and its formats and sheet names as byte strings.

#include "platform/core/CodePage.h"
#include "platform/core/Failure.h"
#include "platform/spreadsheet/CompoundFile.h"
#include "platform/spreadsheet/Damaged.h"
#include "platform/spreadsheet/WorkbookData.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace platform::spreadsheet {
namespace {

enum Record : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// The workbook's records are read through this: every read is checked.
class Damaged
{
public:
    [[noreturn]] static void fail(const QString &path, const char *what) { failDamaged(path, kXlsFormatName, what); }
};

std::uint16_t u16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16)
        | (static_cast<std::uint32_t>(p[3]) << 24);
}
double f64(const std::uint8_t *p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
double rkValue(std::uint32_t rk)
{
    double value;
    if (rk & 2) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, 8);
    }
    return (rk & 1) ? value / 100.0 : value;
}

// One record and the CONTINUE records after it, with where each piece
// begins (a string's characters start with a new flags byte there).
struct RecordData
{
    std::uint16_t type = 0;
    std::size_t offset = 0; // of the record's header in the stream
    QByteArray data;
    std::vector<qsizetype> pieceStarts; // offsets in `data` where a CONTINUE begins
};

class RecordReader
{
public:
    RecordReader(const QByteArray &stream, const QString &path) : m_stream(stream), m_path(path) {}

    void seek(std::size_t offset)
    {
        if (offset > static_cast<std::size_t>(m_stream.size()))
            Damaged::fail(m_path, "sheet offset beyond the stream");
        m_pos = offset;
    }

    // The next record with its continuations; false at the end.
    bool next(RecordData &record)
    {
        if (m_pos + 4 > static_cast<std::size_t>(m_stream.size()))
            return false;
        record.offset = m_pos;
        record.type = header(0);
        record.data = body();
        record.pieceStarts.clear();
        while (m_pos + 4 <= static_cast<std::size_t>(m_stream.size()) && header(0) == kContinue && record.type != kContinue) {
            record.pieceStarts.push_back(record.data.size());
            record.data += body();
        }
        return true;
    }

private:
    std::uint16_t header(int at) const { return u16(bytes() + m_pos + at); }
    const std::uint8_t *bytes() const { return reinterpret_cast<const std::uint8_t *>(m_stream.constData()); }
    QByteArray body()
    {
        const std::size_t length = header(2);
        if (m_pos + 4 + length > static_cast<std::size_t>(m_stream.size()))
            Damaged::fail(m_path, "record longer than the stream");
        // A view into the stream, which outlives every record; a record with
        // continuations becomes a copy of its own when they are appended.
        const QByteArray out = QByteArray::fromRawData(m_stream.constData() + m_pos + 4, static_cast<qsizetype>(length));
        m_pos += 4 + length;
        return out;
    }

    const QByteArray &m_stream;
    QString m_path;
    std::size_t m_pos = 0;
};

// Reads the strings of a record (SST, LABEL, STRING) with every bound checked.
class StringCursor
{
public:
    StringCursor(const RecordData &record, qsizetype start, const QString &path)
        : m_data(record.data)
        , m_pieces(record.pieceStarts)
        , m_pos(start)
        , m_path(path)
    {
        catchUp();
    }

    qsizetype position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    std::uint8_t byte()
    {
        need(1);
        return static_cast<std::uint8_t>(m_data[moveBy(1)]);
    }
    std::uint16_t word()
    {
        need(2);
        return u16(reinterpret_cast<const std::uint8_t *>(m_data.constData()) + moveBy(2));
    }
    std::uint32_t dword()
    {
        need(4);
        return u32(reinterpret_cast<const std::uint8_t *>(m_data.constData()) + moveBy(4));
    }
    void skip(std::uint64_t count)
    {
        need(count);
        moveBy(static_cast<qsizetype>(count));
    }

    // An XLUnicodeString body: `count` characters after the flags byte.
    // Where a CONTINUE begins inside the characters, a new flags byte tells
    // whether the rest is compressed.
    QString characters(std::uint32_t count, bool highByte)
    {
        QString out;
        out.reserve(static_cast<qsizetype>(std::min<std::uint32_t>(count, 65536)));
        while (count > 0) {
            if (startsPiece())
                highByte = (byte() & 1) != 0;
            const qsizetype pieceEnd = nextPieceStart();
            const std::uint32_t width = highByte ? 2 : 1;
            const std::uint32_t fits = static_cast<std::uint32_t>(std::max<qsizetype>(0, pieceEnd - m_pos) / width);
            if (fits == 0) {
                if (pieceEnd >= m_data.size())
                    Damaged::fail(m_path, "string longer than its record");
                moveBy(pieceEnd - m_pos); // an odd byte before a piece boundary
                continue;
            }
            const std::uint32_t take = std::min(count, fits);
            const auto *p = reinterpret_cast<const std::uint8_t *>(m_data.constData()) + m_pos;
            if (highByte) {
                for (std::uint32_t i = 0; i < take; ++i)
                    out += QChar(u16(p + 2 * i));
            } else {
                for (std::uint32_t i = 0; i < take; ++i)
                    out += QChar(p[i]); // compressed: the low byte of UTF-16
            }
            moveBy(static_cast<qsizetype>(take * width));
            count -= take;
        }
        return out;
    }

    // XLUnicodeRichExtendedString (SST) or XLUnicodeString (LABEL, STRING).
    QString unicodeString(bool rich)
    {
        const std::uint16_t count = word();
        const std::uint8_t flags = byte();
        std::uint16_t runs = 0;
        std::uint32_t extra = 0;
        if (rich && (flags & 0x08))
            runs = word();
        if (rich && (flags & 0x04))
            extra = dword();
        const QString text = characters(count, (flags & 1) != 0);
        skip(4ull * runs + extra); // formatting runs and phonetic data
        return text;
    }

private:
    void need(std::uint64_t count) const
    {
        if (static_cast<std::uint64_t>(m_pos) + count > static_cast<std::uint64_t>(m_data.size()))
            Damaged::fail(m_path, "string longer than its record");
    }
    // Moves on and returns where it was. The cursor only ever moves forward,
    // and so does its place among the pieces: a whole shared string table
    // costs one pass over its CONTINUE records, however many there are.
    qsizetype moveBy(qsizetype count)
    {
        const qsizetype was = m_pos;
        m_pos += count;
        catchUp();
        return was;
    }
    void catchUp()
    {
        while (m_next < m_pieces.size() && m_pieces[m_next] < m_pos)
            ++m_next;
    }
    bool startsPiece() const { return m_next < m_pieces.size() && m_pieces[m_next] == m_pos; }
    // Where the next piece after the cursor's begins.
    qsizetype nextPieceStart() const
    {
        std::size_t next = m_next;
        if (next < m_pieces.size() && m_pieces[next] == m_pos)
            ++next;
        return next < m_pieces.size() ? m_pieces[next] : m_data.size();
    }

    const QByteArray &m_data;
    const std::vector<qsizetype> &m_pieces;
    qsizetype m_pos;
    std::size_t m_next = 0; // the first piece that begins at or after m_pos
    QString m_path;
};

struct SheetPlace
{
    std::uint32_t offset;
    QString name;
};

class XlsFile : public WorkbookFile
{
public:
    XlsFile(QByteArray stream, QString path) : m_stream(std::move(stream)), m_path(std::move(path))
    {
        RecordReader reader(m_stream, m_path);
        RecordData record;
        if (!reader.next(record) || record.type != kBof || record.data.size() < 4)
            Damaged::fail(m_path, "no beginning-of-file record");
        const std::uint16_t version = u16(bytes(record));
        m_biff5 = version == 0x0500; // BIFF5 and BIFF7 alike
        if (!m_biff5 && version != 0x0600)
            throw Failure(
                QStringLiteral("工作簿 %1 不是 Excel 97-2003 或 5.0/95 格式, 请另存为 Excel 97-2003 工作簿").arg(m_path));
        readGlobals(reader);
        // Every sheet has a place of its own: entries that share one are
        // damage (and would cost that sheet's cells once per entry).
        std::set<std::uint32_t> places;
        for (const SheetPlace &place : m_sheets) {
            if (!places.insert(place.offset).second)
                Damaged::fail(m_path, "two sheets at one place");
        }
    }

    std::optional<SheetData> readSheet(std::size_t index) override
    {
        if (index >= m_sheets.size())
            return std::nullopt;
        RecordReader reader(m_stream, m_path);
        SheetData sheet;
        sheet.reserve(countCells(reader, m_sheets[index].offset));
        readSheet(reader, sheet);
        return sheet;
    }

private:
    static const std::uint8_t *bytes(const RecordData &r) { return reinterpret_cast<const std::uint8_t *>(r.data.constData()); }

    // A BIFF5 byte string at `at`: its length in `lengthBytes` (1 or 2)
    // bytes, then the bytes in the workbook's code page.
    QString byteString(const RecordData &r, qsizetype at, int lengthBytes)
    {
        require(r, at + lengthBytes);
        const std::uint32_t count = lengthBytes == 1 ? bytes(r)[at] : u16(bytes(r) + at);
        if (at + lengthBytes + static_cast<qsizetype>(count) > r.data.size())
            Damaged::fail(m_path, "string longer than its record");
        return text().toUnicode(r.data.mid(at + lengthBytes, count));
    }
    // The code page's converter, made once the first string needs it.
    const platform::ansi::CodePageText &text()
    {
        if (!m_text) {
            try {
                m_text = std::make_unique<platform::ansi::CodePageText>(m_codePage);
            } catch (const Failure &failure) {
                throw Failure(QStringLiteral("工作簿 %1 的文字无法读取: %2").arg(m_path, failure.message()));
            }
        }
        return *m_text;
    }
    void require(const RecordData &r, qsizetype size) const
    {
        if (r.data.size() < size)
            Damaged::fail(m_path, "record shorter than its fields");
    }

    void readGlobals(RecordReader &reader)
    {
        std::map<int, NumberFormat> customFormats;
        std::vector<std::uint16_t> xfFormats;
        RecordData r;
        while (reader.next(r)) {
            switch (r.type) {
            case kEof: finishFormats(customFormats, xfFormats); return;
            case kFilePass: throw Failure(QStringLiteral("工作簿 %1 已加密, 无法读取").arg(m_path));
            case kDateMode:
                require(r, 2);
                m_data.date1904 = u16(bytes(r)) == 1;
                break;
            case kCodePage:
                require(r, 2);
                if (m_biff5) {
                    m_codePage = u16(bytes(r));
                    m_text.reset();
                }
                break;
            case kFormat: {
                require(r, 2);
                if (m_biff5) {
                    customFormats[u16(bytes(r))] = classifyFormat(byteString(r, 2, 1));
                    break;
                }
                StringCursor cursor(r, 2, m_path);
                customFormats[u16(bytes(r))] = classifyFormat(cursor.unicodeString(false));
                break;
            }
            case kXf:
                require(r, 4);
                xfFormats.push_back(u16(bytes(r) + 2));
                break;
            case kBoundSheet: {
                require(r, m_biff5 ? 7 : 8);
                if (m_biff5) {
                    if (bytes(r)[5] == 0)
                        m_sheets.push_back({u32(bytes(r)), byteString(r, 6, 1)});
                    break;
                }
                StringCursor cursor(r, 6, m_path);
                const std::uint8_t sheetType = bytes(r)[5];
                const std::uint8_t count = cursor.byte();
                const std::uint8_t flags = cursor.byte();
                const QString name = cursor.characters(count, (flags & 1) != 0);
                if (sheetType == 0) // worksheets only
                    m_sheets.push_back({u32(bytes(r)), name});
                break;
            }
            case kSst: readSharedStrings(r); break;
            default: break;
            }
        }
        Damaged::fail(m_path, "workbook globals without an end");
    }

    void finishFormats(const std::map<int, NumberFormat> &custom, const std::vector<std::uint16_t> &xfFormats)
    {
        // Cells refer to an XF; each XF to a format number.
        for (const std::uint16_t id : xfFormats) {
            const auto found = custom.find(id);
            m_data.formats.push_back(found != custom.end() ? found->second : builtInFormat(id));
        }
    }

    void readSharedStrings(const RecordData &r)
    {
        require(r, 8);
        const std::uint32_t unique = u32(bytes(r) + 4);
        // Each string takes at least three bytes: a count is bounded by the data.
        if (unique > static_cast<std::uint32_t>(r.data.size()) / 3)
            Damaged::fail(m_path, "more shared strings than the record can hold");
        m_sharedStrings = unique;
        m_data.strings.reserve(unique, r.data.size());
        StringCursor cursor(r, 8, m_path);
        for (std::uint32_t i = 0; i < unique; ++i)
            m_data.strings.append(cursor.unicodeString(true));
    }

    std::uint32_t addString(const QString &text) { return m_data.strings.append(text); }

    // How many cells the sheet's records hold, so their store is allocated
    // once at its size.
    std::size_t countCells(RecordReader &reader, std::size_t offset)
    {
        reader.seek(offset);
        std::size_t cells = 0;
        int depth = 0;
        RecordData r;
        while (reader.next(r) && !(r.type == kEof && --depth <= 0)) {
            switch (r.type) {
            case kBof: ++depth; break;
            case kLabelSst:
            case kLabel:
            case kRString:
            case kNumber:
            case kRk:
            case kBoolErr:
            case kFormula: ++cells; break;
            case kMulRk: cells += static_cast<std::size_t>(std::max<qsizetype>(0, r.data.size() - 6) / 6); break;
            default: break;
            }
        }
        reader.seek(offset);
        return cells;
    }

    std::uint16_t formatOf(std::uint16_t xf) const { return xf < m_data.formats.size() ? xf : 0; }

    void readSheet(RecordReader &reader, SheetData &sheet)
    {
        RecordData r;
        if (!reader.next(r) || r.type != kBof)
            Damaged::fail(m_path, "sheet without a beginning-of-file record");
        // Rows and columns in the files count from 0.
        std::uint32_t formulaRow = 0;
        std::uint16_t formulaColumn = 0;
        bool formulaWantsString = false;
        // A chart on the sheet is a block of its own (BOF ... EOF) among the
        // sheet's records; its records are not the sheet's cells.
        int nested = 0;
        while (reader.next(r)) {
            if (nested > 0) {
                if (r.type == kBof)
                    ++nested;
                else if (r.type == kEof)
                    --nested;
                continue;
            }
            const std::uint8_t *p = bytes(r);
            switch (r.type) {
            case kEof: sheet.finish(); return;
            case kLabelSst: {
                require(r, 10);
                const std::uint32_t index = u32(p + 6);
                if (index >= m_sharedStrings)
                    Damaged::fail(m_path, "shared string index out of range");
                sheet.addText(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), index);
                break;
            }
            case kLabel:
            case kRString: {
                require(r, 8);
                if (m_biff5) {
                    // A byte string; RSTRING's formatting runs follow it.
                    sheet.addText(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), addString(byteString(r, 6, 2)));
                    break;
                }
                StringCursor cursor(r, 6, m_path);
                sheet.addText(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), addString(cursor.unicodeString(false)));
                break;
            }
            case kNumber:
                require(r, 14);
                sheet.addNumber(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), f64(p + 6), formatOf(u16(p + 4)));
                break;
            case kRk:
                require(r, 10);
                sheet.addNumber(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), rkValue(u32(p + 6)),
                                formatOf(u16(p + 4)));
                break;
            case kMulRk: {
                require(r, 6);
                const std::uint16_t row = u16(p);
                const std::uint16_t first = u16(p + 2);
                const qsizetype cells = (r.data.size() - 6) / 6;
                for (qsizetype i = 0; i < cells; ++i) {
                    const std::uint8_t *cell = p + 4 + 6 * i;
                    sheet.addNumber(row + 1u, static_cast<std::uint16_t>(first + i + 1), rkValue(u32(cell + 2)),
                                    formatOf(u16(cell)));
                }
                break;
            }
            case kBoolErr:
                require(r, 8);
                if (p[7])
                    sheet.addError(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), p[6]);
                else
                    sheet.addBoolean(u16(p) + 1u, static_cast<std::uint16_t>(u16(p + 2) + 1), p[6] != 0);
                break;
            case kFormula: {
                require(r, 14);
                const std::uint32_t row = u16(p) + 1u;
                const auto column = static_cast<std::uint16_t>(u16(p + 2) + 1);
                formulaWantsString = false;
                if (u16(p + 12) != 0xFFFF) {
                    sheet.addNumber(row, column, f64(p + 6), formatOf(u16(p + 4)));
                } else {
                    switch (p[6]) {
                    case 0: // the text follows in a STRING record
                        formulaWantsString = true;
                        formulaRow = row;
                        formulaColumn = column;
                        break;
                    case 1: sheet.addBoolean(row, column, p[8] != 0); break;
                    case 2: sheet.addError(row, column, p[8]); break;
                    case 3: sheet.addText(row, column, addString(QString())); break;
                    default: break;
                    }
                }
                break;
            }
            case kString:
                if (formulaWantsString) {
                    if (m_biff5) {
                        sheet.addText(formulaRow, formulaColumn, addString(byteString(r, 0, 2)));
                    } else {
                        StringCursor cursor(r, 0, m_path);
                        sheet.addText(formulaRow, formulaColumn, addString(cursor.unicodeString(false)));
                    }
                    formulaWantsString = false;
                }
                break;
            case kBof: ++nested; break;
            default: break;
            }
        }
        Damaged::fail(m_path, "sheet without an end");
    }

    QByteArray m_stream;
    QString m_path;
    std::vector<SheetPlace> m_sheets;
    std::uint32_t m_sharedStrings = 0;
    bool m_biff5 = false;
    int m_codePage = 1252; // BIFF5 without a CODEPAGE record: Excel takes 1252
    std::unique_ptr<platform::ansi::CodePageText> m_text;
};

} // namespace

std::unique_ptr<WorkbookFile> openXls(const QString &path)
{
    return std::make_unique<XlsFile>(readWorkbookStream(path), path);
}

std::unique_ptr<WorkbookFile> openBiff8(const QByteArray &stream, const QString &path)
{
    return std::make_unique<XlsFile>(stream, path);
}

} // namespace platform::spreadsheet
