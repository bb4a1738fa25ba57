/*
 * Turns stored cell values and number format codes into the kind and the text a cell shows, and
 * holds a sheet's cells in a compact sorted form. A format code is sorted into a category once,
 * and that category then chooses how a number is written out. Cells are added in any order, so
 * finish() has to run before a lookup: the binary search behind value() and text() relies on its
 * order. A text cell holds only an index, so a lookup needs the string pool and format list that
 * the cells were added against.
 */
#include "platform/spreadsheet/WorkbookData.h"

#include "platform/core/Failure.h"
#include "platform/spreadsheet/SpreadsheetDates.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace platform::spreadsheet {
namespace {

// These values share a 16-bit field with the format index and must fit its low three bits, so none
// may exceed 7.
enum StoredKind : std::uint16_t { kText = 1, kNumber = 2, kBoolean = 3, kError = 4, kShown = 5 };

// The code with quoted literals, escaped characters and [colour] or
// [$-locale] brackets taken out: what is left decides the category.
QString bareCode(const QString &code)
{
    QString out;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // A code that ends in a backslash just ends the loop, as the index then lies past the
            // last character.
            ++i; // the next character is a literal (or padding)
        } else if (c == QLatin1Char('[')) {
            ++bracket;
        } else if (c == QLatin1Char(']')) {
            // A stray closing bracket must not take the depth below zero, or the characters after
            // it would fail the zero test and be lost.
            bracket = std::max(0, bracket - 1);
        } else if (bracket == 0) {
            out += c;
        }
    }
    return out;
}

bool hasCurrencySymbol(const QString &code)
{
    // Looks at the raw code, since bareCode() drops the very places a symbol often stands in:
    // quotes, as in "$"#,##0, and [$...] brackets.
    return code.contains(QLatin1String("[$")) || code.contains(QChar(0x00A5)) || code.contains(QChar(0xFFE5))
        || code.contains(QLatin1Char('$')) || code.contains(QChar(0x20AC)) || code.contains(QChar(0x00A3));
}

// The day after 31 December 9999, counted from 1900.
constexpr double kLastDateSerial = 2958466;

// Days since the workbook's epoch as a date and time.
QDateTime fromSerial(double serial, bool date1904)
{
    // Rounds down, so the fraction is the part of the day from midnight on, from 0 to just under
    // 1.
    double days = std::floor(serial);
    const double fraction = serial - days;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(static_cast<qint64>(days));
    } else {
        // Day 60 is the 29 February 1900 that never was.
        if (days >= 61)
            days -= 1;
        // Serial 61 becomes 60 days after 31 December 1899, which is 1 March 1900; serial 59 is
        // left alone and gives 28 February.
        date = QDate(1899, 12, 31).addDays(static_cast<qint64>(days));
    }
    const int seconds = static_cast<int>(std::lround(fraction * 86400.0));
    // A fraction such as 0.999999 rounds to 86400 seconds, which QTime would wrap to midnight of
    // the same date; the cap shows 23:59:59 instead.
    return QDateTime(date, QTime(0, 0).addSecs(std::min(seconds, 86399)));
}

QString formatDate(double serial, const QString &code, bool date1904)
{
    const QDateTime when = fromSerial(serial, date1904);
    // Just the first section of the code, the part before a semicolon, lays out the date.
    const QString section = code.section(QLatin1Char(';'), 0, 0);
    QString out;
    bool afterHour = false;
    // The loop header has no step: each branch moves the index past what it has used, and a new
    // branch must do the same or the loop hangs.
    for (qsizetype i = 0; i < section.size();) {
        const QChar c = section.at(i);
        if (c == QLatin1Char('"')) { // a quoted literal
            const qsizetype end = section.indexOf(QLatin1Char('"'), i + 1);
            // A quote that is not closed takes the rest of the section as its literal.
            out += section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            i = end < 0 ? section.size() : end + 1;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < section.size()) { // an escaped literal
            out += section.at(i + 1);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) { // colour, locale or elapsed-time brackets
            const qsizetype end = section.indexOf(QLatin1Char(']'), i);
            i = end < 0 ? section.size() : end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        // Counts a run of the same letter, upper or lower case, because its length picks the form:
        // "d" gives 1, "dd" gives 01 and "ddd" the day's short name.
        qsizetype n = 1;
        while (i + n < section.size() && section.at(i + n).toLower() == lower)
            ++n;
        switch (lower.unicode()) {
        case u'y': out += when.toString(n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy")); break;
        case u'm':
            // One or two m's mean minutes when the last date or time letter was h, and a month
            // otherwise: in "yyyy-m-d h:mm" the first is the month, the second the minutes. Qt
            // tells them apart by case, M for months and m for minutes.
            if (afterHour && n <= 2)
                out += when.toString(n == 1 ? QStringLiteral("m") : QStringLiteral("mm"));
            else
                out += when.toString(n == 1 ? QStringLiteral("M") : n == 2 ? QStringLiteral("MM") : QStringLiteral("MMM"));
            break;
        case u'd':
            out += when.toString(n == 1 ? QStringLiteral("d") : n == 2 ? QStringLiteral("dd") : QStringLiteral("ddd"));
            break;
        case u'h': out += when.toString(n == 1 ? QStringLiteral("H") : QStringLiteral("HH")); break;
        case u's': out += when.toString(n == 1 ? QStringLiteral("s") : QStringLiteral("ss")); break;
        default: out += section.mid(i, n);
        }
        // Separators leave the flag as it is, so the colon in "h:mm" does not cut the minutes off
        // from their hour.
        if (lower == u'h')
            afterHour = true;
        else if (lower == u'd' || lower == u'y' || lower == u's' || lower == u'm')
            afterHour = false;
        i += n;
    }
    return out;
}

QString formatGeneral(double value)
{
    // The size limit also keeps the cast to an integer within range. 100000000000 fails it and
    // comes out as "1E+11".
    if (value == std::floor(value) && std::fabs(value) < 1e11)
        return QString::number(static_cast<qint64>(value));
    // Ten significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    QString text = QString::number(value, 'g', 10);
    if (text.contains(QLatin1Char('e')))
        text = text.toUpper();
    return text;
}

// Decimals and grouping of a number code ("#,##0.00" shows 2 decimals, grouped).
QString formatFixed(double value, const QString &code)
{
    // Literals are taken out first so that a point or comma inside quotes does not count as part
    // of the number's layout.
    const QString bare = bareCode(code.section(QLatin1Char(';'), 0, 0));
    const qsizetype point = bare.indexOf(QLatin1Char('.'));
    int decimals = 0;
    // Without a point the loop does not start. A # counts like a 0, so "0.0#" gives two decimals.
    for (qsizetype i = point + 1; point >= 0 && i < bare.size() && (bare.at(i) == u'0' || bare.at(i) == u'#'); ++i)
        ++decimals;
    // The sign is left off here and put back at the end, so the grouping below sees digits alone.
    QString text = QString::number(std::fabs(value), 'f', decimals);
    if (bare.contains(QLatin1Char(','))) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        // Goes from right to left so that an inserted comma does not shift the places still to
        // come. For "1234567.50" commas go in at 4 and then 1, giving "1,234,567.50"; stopping
        // above 0 keeps "123" from getting a leading comma.
        for (qsizetype i = (dot < 0 ? text.size() : dot) - 3; i > 0; i -= 3)
            text.insert(i, QLatin1Char(','));
    }
    return (value < 0 ? QStringLiteral("-") : QString()) + text;
}

} // namespace

std::optional<double> serialOfIsoDate(const QString &text, bool date1904)
{
    // The date must fill exactly ten characters; a shorter text fails the size test below even if
    // Qt could read it.
    const QString day = text.left(10);
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!date.isValid() || day.size() != 10)
        return std::nullopt;
    double fraction = 0;
    if (text.size() > 10) {
        if (text.at(10) != u'T' && text.at(10) != u' ')
            return std::nullopt;
        QString clock = text.mid(11);
        // Fractions of a second, and a zone, are beyond what a cell shows.
        clock = clock.left(8);
        // Five characters are hours and minutes alone, as in "10:30"; any other length must match
        // the form with seconds.
        const QTime time = QTime::fromString(clock, clock.size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
        fraction = time.msecsSinceStartOfDay() / 86400000.0;
    }
    // As an example, "2024-05-01T10:30:00" becomes 45413.4375 counted from 1900 and 43951.4375
    // counted from 1904.
    double days;
    if (date1904) {
        days = static_cast<double>(QDate(1904, 1, 1).daysTo(date));
    } else {
        // Serial 60 is the 29 February 1900 that never was: from 1 March 1900
        // on, days count one more.
        days = static_cast<double>(QDate(1899, 12, 31).daysTo(date));
        if (date >= QDate(1900, 3, 1))
            days += 1;
    }
    return days + fraction;
}

std::optional<double> dayFractionOfDuration(const QString &text)
{
    // Compiled once and kept for later calls. The T is required, while each part after it may be
    // missing.
    static const QRegularExpression duration(
        QStringLiteral("^-?P(?:(\\d+)D)?T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d*)?)S)?$"));
    const QRegularExpressionMatch match = duration.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // A part that is missing is captured as empty text and counts as 0. "PT10H30M00S" adds up to
    // 37800 seconds, or 0.4375 of a day, and "PT36H" gives 1.5.
    const double seconds = match.captured(1).toDouble() * 86400 + match.captured(2).toDouble() * 3600
        + match.captured(3).toDouble() * 60 + match.captured(4).toDouble();
    return (text.trimmed().startsWith(u'-') ? -seconds : seconds) / 86400.0;
}

NumberFormat classifyFormat(const QString &code)
{
    NumberFormat format;
    format.code = code;
    const QString bare = bareCode(code);
    // The order of these tests matters. The date test comes before the currency test because a
    // locale prefix also begins with "[$": "[$-409]d-mmm-yy" would otherwise count as currency.
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
        format.category = NumberFormat::Category::General;
    } else if (QString(bare).remove(QLatin1Char(';')).trimmed().isEmpty()) {
        // ";;;" and its kind: every section empty, nothing is shown.
        format.category = code.contains(QLatin1Char(';')) ? NumberFormat::Category::Hidden : NumberFormat::Category::General;
    } else if (code == QLatin1String("@")) {
        format.category = NumberFormat::Category::Text;
    } else if (bareCode(code).toLower().contains(QRegularExpression(QStringLiteral("[ymdhs]")))
               && !bareCode(code).contains(QLatin1Char('0')) && !bareCode(code).contains(QLatin1Char('#'))) {
        format.category = NumberFormat::Category::Date;
    } else if (hasCurrencySymbol(code)) {
        format.category = NumberFormat::Category::Currency;
    } else if (bareCode(code).contains(QLatin1Char('%'))) {
        format.category = NumberFormat::Category::Percent;
    } else {
        format.category = NumberFormat::Category::Number;
    }
    return format;
}

NumberFormat builtInFormat(int id)
{
    // Built-in formats go through classifyFormat() like custom ones, so both get their categories
    // by the same rules. A number not listed counts as General.
    switch (id) {
    case 0: return classifyFormat(QStringLiteral("General"));
    case 1: return classifyFormat(QStringLiteral("0"));
    case 2: return classifyFormat(QStringLiteral("0.00"));
    case 3: return classifyFormat(QStringLiteral("#,##0"));
    case 4: return classifyFormat(QStringLiteral("#,##0.00"));
    case 5:
    case 6: return classifyFormat(QStringLiteral("\"$\"#,##0"));
    case 7:
    case 8: return classifyFormat(QStringLiteral("\"$\"#,##0.00"));
    case 9: return classifyFormat(QStringLiteral("0%"));
    case 10: return classifyFormat(QStringLiteral("0.00%"));
    case 11: return classifyFormat(QStringLiteral("0.00E+00"));
    case 14: return classifyFormat(QStringLiteral("yyyy-m-d"));
    case 15: return classifyFormat(QStringLiteral("d-mmm-yy"));
    case 16: return classifyFormat(QStringLiteral("d-mmm"));
    case 17: return classifyFormat(QStringLiteral("mmm-yy"));
    case 18: return classifyFormat(QStringLiteral("h:mm AM/PM"));
    case 19: return classifyFormat(QStringLiteral("h:mm:ss AM/PM"));
    case 20: return classifyFormat(QStringLiteral("h:mm"));
    case 21: return classifyFormat(QStringLiteral("h:mm:ss"));
    case 22: return classifyFormat(QStringLiteral("yyyy-m-d h:mm"));
    case 37:
    case 38: return classifyFormat(QStringLiteral("#,##0"));
    case 39:
    case 40: return classifyFormat(QStringLiteral("#,##0.00"));
    case 41:
    case 42: return classifyFormat(QStringLiteral("\"$\"#,##0"));
    case 43:
    case 44: return classifyFormat(QStringLiteral("\"$\"#,##0.00"));
    case 45: return classifyFormat(QStringLiteral("mm:ss"));
    case 46: return classifyFormat(QStringLiteral("[h]:mm:ss"));
    case 47: return classifyFormat(QStringLiteral("mm:ss.0"));
    case 49: return classifyFormat(QStringLiteral("@"));
    default: return classifyFormat(QStringLiteral("General"));
    }
}

QString displayNumber(double value, const NumberFormat &format, bool date1904)
{
    switch (format.category) {
    case NumberFormat::Category::Hidden: return QString();
    // The test is a negated range so that NaN fails it too, and it keeps the day count small
    // enough for the casts in fromSerial(). Serials from 1904 run 1462 lower for the same day,
    // hence the lower limit.
    case NumberFormat::Category::Date:
        // Before the epoch or after 31 December 9999 a number is no date: the
        // spreadsheet fills such a cell with "#".
        if (!(value >= 0 && value < (date1904 ? kLastDateSerial - 1462 : kLastDateSerial)))
            return QStringLiteral("########");
        return formatDate(value, format.code, date1904);
    // The code's own percent sign does not reach formatFixed()'s result, so it is added here:
    // 0.256 in "0.0%" gives "25.6%".
    case NumberFormat::Category::Percent: return formatFixed(value * 100, format.code) + QLatin1Char('%');
    case NumberFormat::Category::Number:
        // Scientific codes show two decimals whatever the code asks for: 12345 gives "1.23E+04".
        if (format.code.contains(QLatin1Char('E'), Qt::CaseInsensitive))
            return QString::number(value, 'E', 2);
        return formatFixed(value, format.code);
    case NumberFormat::Category::Currency: {
        const QString symbol = format.code.contains(QChar(0x00A5)) || format.code.contains(QChar(0xFFE5)) ? QStringLiteral("¥")
            : format.code.contains(QChar(0x20AC))                                                         ? QStringLiteral("€")
                                                                                                          : QStringLiteral("$");
        // The amount is formatted without its sign so that the minus stands before the symbol:
        // -1234.5 in "$"#,##0.00 gives "-$1,234.50".
        return (value < 0 ? QStringLiteral("-") : QString()) + symbol + formatFixed(std::fabs(value), format.code);
    }
    case NumberFormat::Category::General:
    case NumberFormat::Category::Text: return formatGeneral(value);
    }
    // Each named category has returned by now; this covers a value outside the enumeration.
    return formatGeneral(value);
}

QString errorName(std::uint8_t code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#N/A");
    }
}

std::uint8_t errorCode(QStringView name)
{
    // Searches by asking errorName(), so the names are spelled in one place. A code added there
    // must join this list too; an unknown name falls back to the code of #N/A.
    for (const std::uint8_t code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A}) {
        if (name == errorName(code))
            return code;
    }
    return 0x2A;
}

std::uint32_t StringPool::append(const QString &text)
{
    m_characters += text;
    // Only the end is stored, as a string begins where the one before it ends. Adding "ab" and
    // then "cde" stores 2 and 5, so index 1 is the three characters from 2 on. An empty string
    // still gets an entry and an index.
    m_ends.push_back(static_cast<std::uint32_t>(m_characters.size()));
    return static_cast<std::uint32_t>(m_ends.size() - 1);
}

QString StringPool::at(std::uint32_t index) const
{
    // An index past the end gives an empty text rather than a failure.
    if (index >= m_ends.size())
        return QString();
    const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
    return m_characters.mid(begin, m_ends[index] - begin);
}

void StringPool::reserve(std::uint32_t strings, qsizetype characters)
{
    m_ends.reserve(strings);
    m_characters.reserve(characters);
}

void SheetData::add(const Cell &cell)
{
    // Each kind of cell is added through here, so the limit holds for them all. Repeated cells
    // count towards it, as they are merged only in finish().
    if (!hasRoom())
        throw Failure(QStringLiteral("工作表的单元格超过 %1 个, 无法读取").arg(kMaxCells));
    m_cells.push_back(cell);
}

void SheetData::addText(std::uint32_t row, std::uint16_t column, std::uint32_t stringIndex)
{
    // A double holds every 32-bit integer exactly, so the index comes back unchanged.
    add({static_cast<double>(stringIndex), row, column, kText});
}

void SheetData::addNumber(std::uint32_t row, std::uint16_t column, double value, std::uint16_t format)
{
    // The format index has the 13 bits above the kind, so a larger one is held at 8191 instead of
    // losing its top bits in the shift. Format 5 is stored as 5 * 8 + 2 = 42, and 42 & 7 gives
    // back the kind, 42 >> 3 the format.
    add({value, row, column, static_cast<std::uint16_t>(kNumber | (std::min<std::uint16_t>(format, 8191) << 3))});
}

void SheetData::addBoolean(std::uint32_t row, std::uint16_t column, bool value)
{
    add({value ? 1.0 : 0.0, row, column, kBoolean});
}

void SheetData::addError(std::uint32_t row, std::uint16_t column, std::uint8_t code)
{
    add({static_cast<double>(code), row, column, kError});
}

void SheetData::addShownValue(std::uint32_t row, std::uint16_t column, CellValue::Kind kind, double number,
                              std::uint32_t shownText)
{
    // The size before the push is the index the new entry will get. Adding the cell first also
    // means that a full sheet throws before m_shown grows.
    add({static_cast<double>(m_shown.size()), row, column, kShown});
    m_shown.push_back({number, shownText, kind});
}

void SheetData::finish()
{
    // The sort must be stable: cells at the same place stay in the order they were added, which is
    // how the loop below knows the later one.
    std::stable_sort(m_cells.begin(), m_cells.end(),
                     [](const Cell &a, const Cell &b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    // A later cell at the same place replaces an earlier one (in place).
    std::size_t kept = 0;
    // Packs the cells to the front in one pass. `kept` does not run ahead of `i`, so no cell is
    // overwritten before it is read. m_shown stays as it is, since the remaining cells still point
    // into it by index.
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (kept > 0 && m_cells[kept - 1].row == m_cells[i].row && m_cells[kept - 1].column == m_cells[i].column)
            m_cells[kept - 1] = m_cells[i];
        else
            m_cells[kept++] = m_cells[i];
    }
    m_cells.resize(kept);
}

const SheetData::Cell *SheetData::find(std::uint32_t row, std::uint16_t column) const
{
    // The comparison must order cells as finish() does, by row and then column.
    const auto it =
        std::lower_bound(m_cells.begin(), m_cells.end(), std::make_pair(row, column), [](const Cell &c, const auto &key) {
            return c.row != key.first ? c.row < key.first : c.column < key.second;
        });
    // The search gives the first cell not before the key, which may be a different cell or the
    // end, so the place is checked again.
    if (it == m_cells.end() || it->row != row || it->column != column)
        return nullptr;
    return &*it;
}

CellValue SheetData::value(std::uint32_t row, std::uint16_t column, const StringPool &strings,
                           const std::vector<NumberFormat> &formats) const
{
    // An empty place returns this value with its defaults untouched.
    CellValue v;
    const Cell *cell = find(row, column);
    if (!cell)
        return v;
    switch (cell->kindAndFormat & 7) {
    case kText:
        v.kind = CellValue::Kind::Text;
        v.text = strings.at(static_cast<std::uint32_t>(cell->value));
        break;
    case kNumber: {
        const std::size_t format = cell->kindAndFormat >> 3;
        const auto category = format < formats.size() ? formats[format].category : NumberFormat::Category::General;
        // Dates and currency have kinds of their own; the other categories, percent and hidden
        // among them, come out as plain numbers. A format index beyond the list counts as General.
        v.kind = category == NumberFormat::Category::Date  ? CellValue::Kind::Date
            : category == NumberFormat::Category::Currency ? CellValue::Kind::Currency
                                                           : CellValue::Kind::Number;
        v.number = cell->value;
        break;
    }
    case kBoolean:
        v.kind = CellValue::Kind::Boolean;
        v.number = cell->value;
        break;
    case kError:
        v.kind = CellValue::Kind::Error;
        v.text = errorName(static_cast<std::uint8_t>(cell->value));
        break;
    case kShown: {
        // The index was set by addShownValue() together with its entry, so it lies within m_shown.
        const ShownValue &shown = m_shown[static_cast<std::size_t>(cell->value)];
        v.kind = shown.kind;
        v.number = shown.number;
        // An error's name is what the cell shows.
        if (shown.kind == CellValue::Kind::Error || shown.kind == CellValue::Kind::Text)
            v.text = strings.at(shown.text);
        break;
    }
    }
    return v;
}

QString SheetData::text(std::uint32_t row, std::uint16_t column, const StringPool &strings,
                        const std::vector<NumberFormat> &formats, bool date1904) const
{
    const Cell *cell = find(row, column);
    if (!cell)
        return QString();
    switch (cell->kindAndFormat & 7) {
    case kText: return strings.at(static_cast<std::uint32_t>(cell->value));
    case kNumber: {
        const std::size_t format = cell->kindAndFormat >> 3;
        // A format index beyond the list falls back to a default NumberFormat, whose category is
        // General.
        return displayNumber(cell->value, format < formats.size() ? formats[format] : NumberFormat(), date1904);
    }
    case kBoolean: return cell->value != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case kError: return errorName(static_cast<std::uint8_t>(cell->value));
    // The stored text is returned as it is; neither the formats nor the date system plays a part.
    case kShown: return strings.at(m_shown[static_cast<std::size_t>(cell->value)].text);
    }
    return QString();
}

} // namespace platform::spreadsheet
