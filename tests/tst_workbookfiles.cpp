// What the embedded workbook application reads from the files that office
// programs and other tools write. Each case is a few bytes of XML (or of
// records) that show one behaviour, and what LibreOffice Calc shows for the
// same file: the displayed text, and the kind and value stored.

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Automation.h"
#include "platform/spreadsheet/WorkbookData.h"
#include "platform/spreadsheet/ZipPackage.h"
#include "tests/support/HostCommand.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace platform::spreadsheet;

namespace {

// Office Open XML, in its two flavours.
struct Flavour
{
    // The default namespace of the <workbook>, <worksheet>, <chartsheet>, <sst> and <styleSheet>
    // roots that xlsxParts writes. The package's own relationship and content type namespaces are
    // the same in both flavours, so they are not kept here.
    QString main;
    QString officeRelationships; // the r: namespace and the relationship types' stem
};
const Flavour kTransitional{QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
                            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships")};
// Strict differs in both strings, so a reader that compares namespaces or relationship types with
// the transitional ones alone finds neither the workbook part nor its cells.
const Flavour kStrict{QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main"),
                      QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships")};
const QString kPackageRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// The pieces of a workbook that a case wants to vary; xlsxParts wraps them in the parts of a
// complete package. The strings go into the XML as they are, so they must already be escaped: a
// formula's & is written &amp;.
struct Xlsx
{
    QString cells;         // the content of <sheetData>
    // Whether the part exists is decided by isNull(), not isEmpty(): a member never assigned is
    // null and leaves the part out, while an empty string that is not null would still write an
    // empty part. The same holds for styles.
    QString sharedStrings; // <si> elements; none: no shared strings part
    QString styles;        // the content of <styleSheet>; none: no styles part
    QString workbookExtra; // more of <workbook>, after <sheets>
    QString workbookPr;
    Flavour flavour = kTransitional;
    bool absoluteTargets = false; // as openpyxl writes them
    bool chartSheetFirst = false;
};

// Returns [part name, content] pairs in the order they are to be packed. The relationships and
// content types are gathered while the optional parts are chosen, so a part, its relationship and
// its content type appear together or not at all. The worksheet must stay the last pair:
// hostilePackages_data removes or replaces it by that position.
QJsonArray xlsxParts(const Xlsx &x)
{
    const QString rel = x.flavour.officeRelationships;
    // Relationship targets are resolved against the folder of the part they belong to, here
    // xl/workbook.xml. "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" therefore name the
    // same part.
    const auto target = [&](const QString &inXl) { return x.absoluteTargets ? QStringLiteral("/xl/") + inXl : inXl; };
    QString relations = QStringLiteral("<Relationships xmlns=\"%1\">").arg(kPackageRelationships);
    QString sheets;
    // The chart sheet's <sheet> entry goes in front of the real one, so a reader that counts all
    // entries would take the chart sheet for worksheet 1. Its id rId9 keeps clear of rId1 to rId3,
    // used below.
    if (x.chartSheetFirst) {
        relations += QStringLiteral("<Relationship Id=\"rId9\" Type=\"%1/chartsheet\" Target=\"%2\"/>")
                         .arg(rel, target(QStringLiteral("chartsheets/sheet1.xml")));
        sheets += QStringLiteral("<sheet name=\"图表\" sheetId=\"9\" r:id=\"rId9\"/>");
    }
    relations += QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1/worksheet\" Target=\"%2\"/>")
                     .arg(rel, target(QStringLiteral("worksheets/sheet1.xml")));
    sheets += QStringLiteral("<sheet name=\"会员\" sheetId=\"1\" r:id=\"rId1\"/>");
    const QString kinds = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.");
    // Takes the part's name below /xl/ and the varying middle of its content type. "styles.xml"
    // with "styles" becomes PartName "/xl/styles.xml" and a type ending in
    // "spreadsheetml.styles+xml".
    const auto override = [&](const QString &part, const QString &kind) {
        return QStringLiteral("<Override PartName=\"/xl/%1\" ContentType=\"%2%3+xml\"/>").arg(part, kinds, kind);
    };
    QString types =
        QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>")
        + override(QStringLiteral("workbook.xml"), QStringLiteral("sheet.main"))
        + override(QStringLiteral("worksheets/sheet1.xml"), QStringLiteral("worksheet"));
    if (!x.sharedStrings.isNull())
        types += override(QStringLiteral("sharedStrings.xml"), QStringLiteral("sharedStrings"));
    if (!x.styles.isNull())
        types += override(QStringLiteral("styles.xml"), QStringLiteral("styles"));
    if (x.chartSheetFirst)
        types += override(QStringLiteral("chartsheets/sheet1.xml"), QStringLiteral("chartsheet"));
    types += QStringLiteral("</Types>");
    QJsonArray parts{
        QJsonArray{QStringLiteral("[Content_Types].xml"), types},
        QJsonArray{QStringLiteral("_rels/.rels"),
                   QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" Type=\"%2/officeDocument\" "
                                  "Target=\"%3\"/></Relationships>")
                       .arg(kPackageRelationships, rel,
                            x.absoluteTargets ? QStringLiteral("/xl/workbook.xml") : QStringLiteral("xl/workbook.xml"))}};
    if (x.chartSheetFirst)
        parts.append(QJsonArray{QStringLiteral("xl/chartsheets/sheet1.xml"),
                                QStringLiteral("<chartsheet xmlns=\"%1\"><sheetViews><sheetView workbookViewId=\"0\"/>"
                                               "</sheetViews></chartsheet>")
                                    .arg(x.flavour.main)});
    if (!x.sharedStrings.isNull()) {
        relations += QStringLiteral("<Relationship Id=\"rId2\" Type=\"%1/sharedStrings\" Target=\"%2\"/>")
                         .arg(rel, target(QStringLiteral("sharedStrings.xml")));
        // Both texts are given to one arg() call, which fills the markers in a single pass.
        // Chained calls would search the inserted text again, and a "%1" inside a cell's or
        // format's text would be replaced.
        parts.append(QJsonArray{QStringLiteral("xl/sharedStrings.xml"),
                                QStringLiteral("<sst xmlns=\"%1\">%2</sst>").arg(x.flavour.main, x.sharedStrings)});
    }
    if (!x.styles.isNull()) {
        relations += QStringLiteral("<Relationship Id=\"rId3\" Type=\"%1/styles\" Target=\"%2\"/>")
                         .arg(rel, target(QStringLiteral("styles.xml")));
        parts.append(QJsonArray{QStringLiteral("xl/styles.xml"),
                                QStringLiteral("<styleSheet xmlns=\"%1\">%2</styleSheet>").arg(x.flavour.main, x.styles)});
    }
    // Closed only here, after the optional parts above have added their relationships; one
    // appended later would fall outside the root element.
    relations += QStringLiteral("</Relationships>");
    parts.append(QJsonArray{QStringLiteral("xl/_rels/workbook.xml.rels"), relations});
    // workbookPr comes before <sheets> and workbookExtra after it, the order the format prescribes
    // for <workbookPr> and <definedNames>.
    parts.append(QJsonArray{QStringLiteral("xl/workbook.xml"),
                            QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\">%3<sheets>%4</sheets>%5</workbook>")
                                .arg(x.flavour.main, rel, x.workbookPr, sheets, x.workbookExtra)});
    parts.append(QJsonArray{QStringLiteral("xl/worksheets/sheet1.xml"),
                            QStringLiteral("<worksheet xmlns=\"%1\" xmlns:r=\"%2\"><sheetData>%3</sheetData></worksheet>")
                                .arg(x.flavour.main, rel, x.cells)});
    return parts;
}

// A spreadsheet whose last table is "会员" with the given rows. moreTables holds whole <table:table>
// elements and goes in front of it, so with one such table "会员" becomes the second sheet.
QJsonArray odsParts(const QString &rows, const QString &moreTables = QString())
{
    const QString content = QStringLiteral(
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" office:version=\"1.2\">"
        "<office:body><office:spreadsheet>%1<table:table table:name=\"会员\">%2</table:table></office:spreadsheet></office:body>"
        "</office:document-content>");
    // The mimetype entry is first because OpenDocument packages name their kind in their first
    // entry. The "a text document" case of hostilePackages_data consists of this entry alone, with
    // another type.
    return QJsonArray{
        QJsonArray{QStringLiteral("mimetype"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")},
        QJsonArray{QStringLiteral("META-INF/manifest.xml"),
                   QStringLiteral("<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                                  "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                                  "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
                                  "<manifest:file-entry manifest:full-path=\"content.xml\" "
                                  "manifest:media-type=\"text/xml\"/></manifest:manifest>")},
        QJsonArray{QStringLiteral("content.xml"), content.arg(moreTables, rows)}};
}

QString kindName(CellValue::Kind kind)
{
    // There is no default branch, so a compiler that checks switches over enums can report a kind
    // added later. The empty string after the switch would show up in a comparison as
    // "shown||value".
    switch (kind) {
    case CellValue::Kind::Empty: return QStringLiteral("empty");
    case CellValue::Kind::Text: return QStringLiteral("text");
    case CellValue::Kind::Number: return QStringLiteral("number");
    case CellValue::Kind::Date: return QStringLiteral("date");
    case CellValue::Kind::Currency: return QStringLiteral("currency");
    case CellValue::Kind::Boolean: return QStringLiteral("boolean");
    case CellValue::Kind::Error: return QStringLiteral("error");
    }
    return QString();
}

// A cell as one line: "shown|kind|value".
QString describe(Worksheet &sheet, int row, int column)
{
    const CellValue value = sheet.value(row, column);
    // Text and errors keep their value in text, the other kinds in number: a date as its serial
    // day, a boolean as 1 or 0. Fifteen significant digits print 13800000001 in full; the default
    // six would give 1.38e+10 and hide a wrong last digit.
    const QString stored = value.kind == CellValue::Kind::Text || value.kind == CellValue::Kind::Error ? value.text
        : value.kind == CellValue::Kind::Empty                                                         ? QString()
                                               : QString::number(value.number, 'g', 15);
    // The shown text is asked for separately from the value, since the two may differ: 0.5 with
    // the format 0.00% gives "50.00%|number|0.5", and 7 with the format ;;; gives "|number|7".
    return sheet.text(row, column) + QLatin1Char('|') + kindName(value.kind) + QLatin1Char('|') + stored;
}

// Opens the file in the embedded application and describes the cells named
// ("A1 B1"); "fail:" and the message when it cannot be read.
QString cellsOf(const QString &path, const QString &cells)
{
    // Goes the way a script would, through the automation server, so opening, choosing the sheet
    // and formatting are tested together. Failures become text too, so a case can expect a message
    // in the same column as cell contents.
    try {
        const auto application = automationServers().start(QStringLiteral("Excel.Application"));
        application->WorkBooks().Open(path);
        // Workbooks and worksheets are counted from 1 here, while readSheet, used directly in
        // other tests, counts from 0.
        Worksheet &sheet = application->WorkBooks().Item(1).WorkSheets(1);
        QStringList out;
        for (const QString &cell : cells.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // One letter, then the row: "I1" is column 9, row 1. Columns past Z cannot be named
            // this way, so a cell such as XFD1048576 can be stored by a case but not asked for.
            const int column = cell.at(0).unicode() - 'A' + 1;
            out << describe(sheet, cell.mid(1).toInt(), column);
        }
        // The descriptions are already copied into out, so nothing touches sheet once the
        // application has quit.
        application->Quit();
        return out.join(QStringLiteral(" / "));
    } catch (const platform::Failure &failure) {
        return QStringLiteral("fail:") + failure.message();
    }
}

// A BIFF8 record: type, length and body.
QByteArray record(quint16 type, const QByteArray &body)
{
    // Type and length are 16 bits each, low byte first, so a header is 4 bytes and a body must not
    // exceed 65535 bytes. The offsets computed in biff8 and biff5 count on this header size.
    QByteArray out;
    out.append(char(type & 0xFF)).append(char(type >> 8));
    out.append(char(body.size() & 0xFF)).append(char(body.size() >> 8));
    return out + body;
}
QByteArray le16(quint16 v)
{
    QByteArray out(2, '\0');
    out[0] = char(v & 0xFF);
    out[1] = char(v >> 8);
    return out;
}
QByteArray le32(quint32 v)
{
    // The low half comes first, so the whole number is little-endian: 0x00010002 becomes 02 00 01
    // 00.
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}
QByteArray bof(quint16 kind) // 0x0005 globals, 0x0010 worksheet, 0x0020 chart
{
    // The version is the first field of the body, at bytes 4 and 5 of the stream when this is the
    // first record; biff8Streams_data overwrites it there to make an unsupported version. The
    // record is 20 bytes long with its header.
    return record(0x0809, le16(0x0600) + le16(kind) + QByteArray(12, '\0'));
}
QByteArray eof()
{
    return record(0x000A, QByteArray());
}
// A LABEL cell with a compressed string.
QByteArray label(quint16 row, quint16 column, const QByteArray &latin1)
{
    // Row and column count from 0, so label(0, 1, ...) is cell B1. The zero byte before the
    // characters is the flags byte: one byte per character. The length is therefore both the
    // number of characters and of bytes.
    return record(0x0204, le16(row) + le16(column) + le16(15) + le16(quint16(latin1.size())) + QByteArray(1, '\0') + latin1);
}

// A workbook stream: globals with one BOUNDSHEET per entry of `sheets`
// (pointing at the sheet of that number), then the sheets' records.
QByteArray biff8(const QList<QByteArray> &sheetBodies, const QList<int> &entries, const QByteArray &sharedStrings = QByteArray())
{
    // The body is the sheet's offset from the start of the stream, two zero bytes, the name's
    // length, a flags byte and the name. With a one-digit number the record is 18 bytes: 4 of
    // header, 8 before the name, 6 of name.
    const auto boundSheet = [](quint32 offset, int n) {
        const QByteArray name = QByteArray("Sheet") + QByteArray::number(n);
        return record(0x0085,
                      le32(offset) + QByteArray(1, '\0') + QByteArray(1, '\0') + QByteArray(1, char(name.size()))
                          + QByteArray(1, '\0') + name);
    };
    QByteArray globalsHead = bof(0x0005) + sharedStrings;
    // The offsets must be known before the entries are written, so the size of one entry is
    // measured with a dummy and multiplied. This holds for up to nine entries; "Sheet10" would be
    // a byte longer and shift every sheet after it.
    const qsizetype boundSize = boundSheet(0, 1).size();
    // Where the first sheet begins. Without shared strings and with one entry that is 20 for BOF,
    // 18 for the entry and 4 for EOF: offset 42.
    const qsizetype globalsSize = globalsHead.size() + boundSize * entries.size() + eof().size();
    QList<quint32> offsets;
    quint32 at = quint32(globalsSize);
    // Offsets belong to the bodies, not to the entries. Entries {0, 0} therefore point twice at
    // the same place, which is how a case makes two sheets share one body.
    for (const QByteArray &body : sheetBodies) {
        offsets << at;
        at += quint32(body.size());
    }
    QByteArray stream = globalsHead;
    for (int i = 0; i < entries.size(); ++i)
        stream += boundSheet(offsets.at(entries.at(i)), i + 1);
    stream += eof();
    for (const QByteArray &body : sheetBodies)
        stream += body;
    return stream;
}

// The same in the Excel 5.0/95 layout (BIFF5): BOF version 0x0500, byte
// strings in the code page of `globals` (a CODEPAGE record, or none),
// BOUNDSHEET names and LABEL texts without a flags byte.
QByteArray f64(double v)
{
    // The bytes are copied in the machine's own order, which on a little-endian machine is the
    // order that NUMBER records use.
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &v, 8);
    return out;
}
QByteArray bof5(quint16 kind)
{
    // An 8-byte body, where the BIFF8 record above has 16. The version alone, 0x0500 here, tells
    // the two layouts apart.
    return record(0x0809, le16(0x0500) + le16(kind) + le16(0x0DBB) + le16(0x07CC));
}
QByteArray label5(quint16 row, quint16 column, const QByteArray &bytes, quint16 xf = 15)
{
    // The characters follow the length directly. A reader that expected BIFF8's flags byte would
    // take the first character for it. The count is in bytes, so a two-byte GBK character counts
    // as 2.
    return record(0x0204, le16(row) + le16(column) + le16(xf) + le16(quint16(bytes.size())) + bytes);
}
QByteArray biff5(const QByteArray &globals, const QByteArray &sheetBody, const QByteArray &sheetName = "Sheet1")
{
    const QByteArray head = bof5(0x0005) + globals;
    // The offset is written as 0 for now, since it depends on the length of this record and its
    // name. No flags byte stands between the name's length and the name.
    const QByteArray bound = record(0x0085, le32(0) + QByteArray(2, '\0') + QByteArray(1, char(sheetName.size())) + sheetName);
    QByteArray stream = head + bound + eof();
    const quint32 offset = quint32(stream.size());
    // Puts the real offset over the placeholder, 4 bytes past the start of the entry to skip its
    // header. With no globals, BOF is 12 bytes, the entry 17 and EOF 4, so 33 is written at
    // position 16.
    stream.replace(head.size() + 4, 4, le32(offset));
    return stream + bof5(0x0010) + sheetBody + eof();
}

// A shared string table of `count` strings "139nnnnnnnn", spread over as
// many CONTINUE records as it needs.
QByteArray sharedStringTable(quint32 count)
{
    QByteArray strings;
    // A string is its length 11, a flags byte of 0 and 11 characters. The padded index makes all
    // strings equally long and different, so a table read out of step gives a wrong number and not
    // a plausible one. The padding holds for indexes below 100000000.
    for (quint32 i = 0; i < count; ++i)
        strings += le16(11) + QByteArray(1, '\0') + QByteArray("139") + QByteArray::number(i).rightJustified(8, '0');
    // 14 bytes a string: cut so that no string's characters cross a record.
    const qsizetype perRecord = 8220 / 14 * 14;
    // The first record also carries the two counts, 8 bytes, so it takes one string fewer: 586
    // strings make 8 + 8204 = 8212 bytes, a CONTINUE record's 587 make 8218. Both stay below the
    // 8224 bytes a BIFF8 body may have. A string cut in its characters would need a new flags byte
    // in the next record.
    QByteArray out = record(0x00FC, le32(count) + le32(count) + strings.left(perRecord - 14));
    // Starts where the first record stopped. mid() shortens the last piece by itself, and a table
    // that fits in the first record gets no CONTINUE at all.
    for (qsizetype at = perRecord - 14; at < strings.size(); at += perRecord)
        out += record(0x003C, strings.mid(at, perRecord));
    return out;
}

} // namespace

class TestWorkbookFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString package(const QJsonArray &parts, const QString &suffix)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("book%1%2").arg(++n).arg(suffix));
        const HostCommandRun make =
            runHostCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_PACKAGE), path, QStringLiteral("-")},
                           QJsonDocument(parts).toJson());
        if (!make.succeeded())
            qFatal("make-package failed: %s", make.err.constData());
        return path;
    }

    // Gives the record reader a bare workbook stream, without a file or container around it, and
    // returns the shown texts alone, not kinds or values. The BIFF5 tests use it too, since
    // openBiff8 tells the layouts apart by the version in BOF.
    QString biff8Outcome(const QByteArray &stream, const QString &cells)
    {
        try {
            const auto file = openBiff8(stream, QStringLiteral("t.xls"));
            const std::optional<SheetData> sheet = file->readSheet(0);
            if (!sheet)
                return QStringLiteral("no sheet");
            QStringList out;
            // text() needs the workbook's string and format tables, as cells refer to them by
            // index. Its rows and columns count from 1, so the record label(0, 0, ...) is found as
            // "A1".
            for (const QString &cell : cells.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                out << sheet->text(cell.mid(1).toUInt(), static_cast<std::uint16_t>(cell.at(0).unicode() - 'A' + 1),
                                   file->data().strings, file->data().formats, false);
            return out.join(QStringLiteral(" / "));
        } catch (const platform::Failure &failure) {
            return QStringLiteral("fail:") + failure.message();
        }
    }

private slots:
    // Each row is chosen so that a likely wrong reading gives a different line from the expected
    // one. Kind and value are compared besides the shown text, since a number kept as text can
    // look the same.
    void xlsxCells_data()
    {
        QTest::addColumn<QJsonArray>("parts");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("expected"); // per cell "shown|kind|value", joined by " / "

        const auto plain = [](const QString &cells) {
            Xlsx x;
            x.cells = cells;
            return xlsxParts(x);
        };
        // The stored 5 contradicts the formula on purpose: calculating 1+1 again would show 2.
        QTest::newRow("a formula's stored result, not a new one")
            << plain(QStringLiteral("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>5</v></c></row>")) << "A1"
            << "5|number|5";
        // t="str" marks a formula's result as text, so 13800000001 must stay text although it
        // reads as a number. An error keeps its code both as what is shown and as its value.
        QTest::newRow("a function no engine of ours knows")
            << plain(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>TEXT(SLOPE(B1:B3,C1:C3),\"0\")&amp;CHAR(65)</f>"
                                    "<v>13800000001</v></c><c r=\"B1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"))
            << "A1 B1"
            << "13800000001|text|13800000001 / #DIV/0!|error|#DIV/0!";
        // Without <v> there is no result to show, and calculating TODAY() would give a different
        // answer each day.
        QTest::newRow("a formula without a stored result shows nothing")
            << plain(QStringLiteral("<row r=\"1\"><c r=\"A1\"><f>TODAY()</f></c></row>")) << "A1"
            << "|empty|";
        {
            // The second name refers to another workbook and is not a usable reference. Opening
            // must not fail over a name that no cell needs.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>张三</t></is></c></row>");
            x.workbookExtra = QStringLiteral("<definedNames><definedName name=\"会员号码\">会员!$A$1:$A$9</definedName>"
                                             "<definedName name=\"x\">[1]!'~`'</definedName></definedNames>");
            QTest::newRow("defined names, whatever they say") << xlsxParts(x) << "A1"
                                                              << "张三|text|张三";
        }
        {
            // A cell with t="s" holds an index into the shared strings, counted from 0. Columns B
            // to H are absent from the row, so I1 must be placed by its own r and not as the
            // second cell.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"I1\" t=\"s\"><v>1</v></c></row>");
            x.sharedStrings = QStringLiteral("<si><t>13800000001</t></si><si><t>是</t></si>");
            x.absoluteTargets = true;
            QTest::newRow("absolute targets (openpyxl, pandas)") << xlsxParts(x) << "A1 I1"
                                                                 << "13800000001|text|13800000001 / 是|text|是";
        }
        // B1 is rich text: the <t> of its runs are joined in order, 张 and 三, and the run
        // properties add nothing.
        QTest::newRow("inline strings (streaming writers)") << plain(
            QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>13800000001</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><r><t>张</t></r><r><rPr><b/></rPr><t>三</t></r></is></c></row>"))
                                                            << "A1 B1"
                                                            << "13800000001|text|13800000001 / 张三|text|张三";
        {
            // Both ways of writing an empty string take up an index. If either were skipped, D1's
            // index 3 would lie beyond the table. The cells are of kind text with nothing in them,
            // not empty.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                     "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>");
            x.sharedStrings = QStringLiteral("<si><t>甲</t></si><si><t/></si><si/><si><t>丁</t></si>");
            QTest::newRow("empty shared strings") << xlsxParts(x) << "A1 B1 C1 D1"
                                                  << "甲|text|甲 / |text| / |text| / 丁|text|丁";
        }
        {
            // <rPh> also contains a <t>, so collecting all <t> below <si> would append the
            // reading: 漢字カンジ.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>");
            x.sharedStrings = QStringLiteral(
                "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>カンジ</t></rPh><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>"
                "<si><r><t>山</t></r><r><t>田</t></r><rPh sb=\"0\" eb=\"1\"><t>ヤマ</t></rPh></si>");
            QTest::newRow("phonetic guides are not the text") << xlsxParts(x) << "A1 B1"
                                                              << "漢字|text|漢字 / 山田|text|山田";
        }
        {
            Xlsx x;
            // Four styles, one cell each. By cellXfs, A1 is a plain number; by cellStyleXfs its
            // style 0 would be format 164, which shows nothing. The <numFmt> entries are listed
            // with 165 before 164, so a lookup by position would swap C1 and D1. Format 14 is
            // built in and appears in no <numFmt>.
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" s=\"0\"><v>45293</v></c><c r=\"B1\" s=\"1\"><v>45293</v></c>"
                                     "<c r=\"C1\" s=\"2\"><v>7</v></c><c r=\"D1\" s=\"3\"><v>0.5</v></c></row>");
            // The cell styles' own list comes first and differs: a cell's s
            // counts in cellXfs, by numFmtId.
            x.styles =
                QStringLiteral("<numFmts count=\"2\"><numFmt numFmtId=\"165\" formatCode=\"0.00%\"/>"
                               "<numFmt numFmtId=\"164\" formatCode=\";;;\"/></numFmts>"
                               "<cellStyleXfs count=\"2\"><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellStyleXfs>"
                               "<cellXfs count=\"4\"><xf numFmtId=\"0\" xfId=\"0\"/><xf numFmtId=\"14\" xfId=\"0\" "
                               "applyNumberFormat=\"1\"/><xf numFmtId=\"164\" xfId=\"0\"/><xf numFmtId=\"165\"/></cellXfs>");
            QTest::newRow("number formats by their id")
                << xlsxParts(x) << "A1 B1 C1 D1"
                << "45293|number|45293 / 2024-1-2|date|45293 / |number|7 / 50.00%|number|0.5";
        }
        // _x000D_ stands for a carriage return. _x005F_ is an escaped underscore, so B1 becomes
        // the literal text _x000D_ and must not be decoded a second time. C1 shows that a
        // formula's stored text is decoded as well.
        QTest::newRow("_xHHHH_ escapes") << plain(
            QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>甲_x000D_乙</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><t>_x005F_x000D_</t></is></c>"
                           "<c r=\"C1\" t=\"str\"><f>A1</f><v>x_x0009_y</v></c></row>"))
                                         << "A1 B1 C1"
                                         << QStringLiteral("甲\r乙|text|甲\r乙 / _x000D_|text|_x000D_ / x\ty|text|x\ty");
        {
            // t="d" stores a date as ISO text. It is turned into the serial 45293, and as the file
            // has no styles to give the cell a date format, it is shown as a plain number.
            Xlsx x;
            x.flavour = kStrict;
            x.cells = QStringLiteral(
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"d\"><v>2024-01-02T00:00:00</v></c></row>");
            x.sharedStrings = QStringLiteral("<si><t>13800000001</t></si>");
            QTest::newRow("strict Office Open XML") << xlsxParts(x) << "A1 B1"
                                                    << "13800000001|text|13800000001 / 45293|number|45293";
        }
        {
            Xlsx x;
            x.chartSheetFirst = true;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>");
            QTest::newRow("a chart sheet is no worksheet") << xlsxParts(x) << "A1"
                                                           << "x|text|x";
        }
        {
            // With this switch day 0 is 1904-1-1. The stored value stays 0: the epoch changes what
            // is shown, not the number.
            Xlsx x;
            x.workbookPr = QStringLiteral("<workbookPr date1904=\"1\"/>");
            x.styles = QStringLiteral("<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>");
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>");
            QTest::newRow("dates from 1904") << xlsxParts(x) << "A1"
                                             << "1904-1-1|date|0";
        }
        // A row without r follows the previous row, a cell without r the previous cell. The first
        // row is 1 and fills A1 and B1; in row 2 the explicit C2 moves the count, so the next cell
        // is D2.
        QTest::newRow("places left out: the next row, the next column")
            << plain(QStringLiteral("<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"b\"><v>1</v></c></row>"
                                    "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>"))
            << "A1 B1 C2 D2"
            << "a|text|a / TRUE|boolean|1 / 3|number|3 / 4|number|4";
        // XFD1048576 is the last cell of a sheet. Memory laid out for the whole rectangle would
        // need 16384 × 1048576, over 17 thousand million cells, so storage must follow the cells
        // present.
        QTest::newRow("only what is stored, however far out")
            << plain(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
                                    "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"))
            << "A1 B1"
            << "a|text|a / |empty|";
    }
    void xlsxCells()
    {
        QFETCH(QJsonArray, parts);
        QFETCH(QString, cells);
        QFETCH(QString, expected);
        // Started before the package is made, so the limit covers the Python script as well as the
        // reading.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(cellsOf(package(parts, QStringLiteral(".xlsx")), cells), expected);
        QVERIFY2(timer.elapsed() < 5000, "reading a few cells takes no time");
    }

    void odsCells_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("expected");

        // <text:s/> without text:c is one blank. The result is a text of length 1, which must
        // neither be trimmed away nor turned into an empty cell.
        QTest::newRow("a lone blank is something shown")
            << "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:s/></text:p></table:table-cell>"
               "</table:table-row>"
            << "A1"
            << " |text| ";
        // The blank after "Zhang" and the two counted by text:c add up to three. In B1 the text
        // continues inside a <text:span>, which has to be entered.
        QTest::newRow("blanks inside the text")
            << "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Zhang <text:s text:c=\"2\"/>San</text:p>"
               "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>this text is "
               "<text:span text:style-name=\"T1\">bold</text:span></text:p></table:table-cell></table:table-row>"
            << "A1 B1"
            << "Zhang   San|text|Zhang   San / this text is bold|text|this text is bold";
        // The covered cell is written out and takes up column B. Skipping it would move "C" from
        // C1 to B1.
        QTest::newRow("cells after a merge keep their columns")
            << "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\">"
               "<text:p>合并</text:p></table:table-cell><table:covered-table-cell/><table:table-cell "
               "office:value-type=\"string\"><text:p>C</text:p></table:table-cell></table:table-row>"
            << "A1 B1 C1"
            << "合并|text|合并 / |empty| / C|text|C";
        // The shown text comes from <text:p> and the number from office:value: "3.00" and 3. B1 is
        // declared a string with an empty value; calcext:value-type alone says that it is an
        // error, and its paragraph gives the code.
        QTest::newRow("a formula's stored result, whatever its operators")
            << "<table:table-row><table:table-cell table:formula=\"of:=[.B1]~[.C1]\" office:value-type=\"float\" "
               "office:value=\"3\" calcext:value-type=\"float\"><text:p>3.00</text:p></table:table-cell>"
               "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
               "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>"
            << "A1 B1"
            << "3.00|number|3 / #DIV/0!|error|#DIV/0!";
        // D1 has no paragraph, so its text has to be made from the value. The date's attribute is
        // converted to the serial 45293 while its text stays as the file spells it.
        QTest::newRow("what each kind shows")
            << "<table:table-row><table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-02\">"
               "<text:p>2024年1月2日</text:p></table:table-cell><table:table-cell office:value-type=\"boolean\" "
               "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell><table:table-cell "
               "office:value-type=\"currency\" office:currency=\"CNY\" office:value=\"-2.5\"><text:p>-¥2.50</text:p>"
               "</table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"13800000001\"/>"
               "</table:table-row>"
            << "A1 B1 C1 D1"
            << "2024年1月2日|date|45293 / TRUE|boolean|1 / -¥2.50|currency|-2.5 / 13800000001|number|13800000001";
        // The annotation has a paragraph of its own, which must not join the cell's text. The
        // cell's two paragraphs are separated by a line feed, and a cell with a style but no
        // content is empty.
        QTest::newRow("paragraphs, notes and styles only")
            << "<table:table-row><table:table-cell office:value-type=\"string\"><office:annotation><text:p>备注</text:p>"
               "</office:annotation><text:p>第一行</text:p><text:p>第二行</text:p></table:table-cell>"
               "<table:table-cell table:style-name=\"ce1\"/></table:table-row>"
            << "A1 B1" << QStringLiteral("第一行\n第二行|text|第一行\n第二行 / |empty|");
        // Row 1 sits inside the header group and still counts. The repeated row fills rows 2 and
        // 3, the blank one 4 to 1048573, so "end" lands in row 1048574. The blanks move the count
        // but must not be stored: 1048570 × 16384 of them would break the time limit.
        QTest::newRow("repeated rows and cells")
            << "<table:table-header-rows><table:table-row><table:table-cell office:value-type=\"string\"><text:p>号码</text:p>"
               "</table:table-cell></table:table-row></table:table-header-rows><table:table-row "
               "table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"2\" "
               "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>"
               "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
               "table:number-columns-repeated=\"16384\"/></table:table-row>"
               "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>end</text:p></table:table-cell>"
               "</table:table-row>"
            << "A1 A2 B3 C3 A4 A1048574"
            << "号码|text|号码 / x|text|x / x|text|x / |empty| / |empty| / end|text|end";
    }
    void odsCells()
    {
        QFETCH(QString, rows);
        QFETCH(QString, cells);
        QFETCH(QString, expected);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(cellsOf(package(odsParts(rows), QStringLiteral(".ods")), cells), expected);
        QVERIFY2(timer.elapsed() < 5000, "reading a few cells takes no time");
    }

    void onlyTheSheetAskedFor()
    {
        // Two sheets, "一" then "二": each read only when asked for, and
        // there is no third.
        const QString path = package(
            odsParts(QStringLiteral("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>二</text:p>"
                                    "</table:table-cell></table:table-row>"),
                     QStringLiteral("<table:table table:name=\"一\"><table:table-row><table:table-cell "
                                    "office:value-type=\"string\"><text:p>一</text:p></table:table-cell></table:table-row>"
                                    "</table:table>")),
            QStringLiteral(".ods"));
        // WorkSheets(1) is the table passed as moreTables. The second table is the one odsParts
        // itself names 会员; 二 is the text of its cell.
        QCOMPARE(cellsOf(path, QStringLiteral("A1")), QStringLiteral("一|text|一"));
        // Opened again below the automation layer, where sheets count from 0: readSheet(1) is the
        // second table, and readSheet(2) answers with an empty optional instead of failing.
        const auto file = openWorkbook(path);
        QCOMPARE(file->readSheet(1)->text(1, 1, file->data().strings, file->data().formats, false), QStringLiteral("二"));
        QVERIFY(!file->readSheet(2));
    }

    // Files whose readers must fail, or hold, in bounded time and memory,
    // with a reason the operator can read.
    void hostilePackages_data()
    {
        QTest::addColumn<QJsonArray>("parts");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected"); // how the outcome begins; %1: the file

        // Keeps its %1 until hostilePackages puts in the path, which is not known before the
        // package is written. Rows that expect a particular reason append it; the others accept
        // whatever reason follows.
        const QString damagedXlsx = QStringLiteral("fail:工作簿 %1 已损坏或不是 Excel 工作簿");
        {
            // The relationship and the content type still name the worksheet, so the part is
            // looked for and found absent, and the message can name it.
            QJsonArray parts = xlsxParts(Xlsx{});
            parts.removeLast(); // the worksheet's part
            QTest::newRow("worksheet part missing")
                << parts << ".xlsx" << damagedXlsx + " (part xl/worksheets/sheet1.xml missing)";
        }
        {
            // The table has one string, so index 0 is its only valid one.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>");
            x.sharedStrings = QStringLiteral("<si><t>a</t></si>");
            QTest::newRow("shared string index beyond the table") << xlsxParts(x) << ".xlsx" << damagedXlsx;
        }
        {
            // XFE is column 16385, the first one past XFD.
            Xlsx x;
            x.cells = QStringLiteral("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
            QTest::newRow("cell beyond the last column") << xlsxParts(x) << ".xlsx" << damagedXlsx;
        }
        {
            // Expanded, &b; would be just 100 letters. The expected reason names the declaration
            // itself, so a document type is refused whatever its entities amount to.
            QJsonArray parts = xlsxParts(Xlsx{});
            parts[parts.size() - 1] = QJsonArray{
                QStringLiteral("xl/worksheets/sheet1.xml"),
                QStringLiteral("<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                               "<worksheet xmlns=\"%1\"><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                               "</sheetData></worksheet>")
                    .arg(kTransitional.main)};
            QTest::newRow("a document type with entities") << parts << ".xlsx" << damagedXlsx + " (document type declaration)";
        }
        {
            QJsonArray parts = xlsxParts(Xlsx{});
            parts[parts.size() - 1] =
                QJsonArray{QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("<worksheet><sheetData>")};
            QTest::newRow("XML cut short") << parts << ".xlsx" << damagedXlsx + " (not well-formed XML)";
        }
        QTest::newRow("a zip that is no workbook")
            << QJsonArray{QJsonArray{QStringLiteral("readme.txt"), QStringLiteral("hello")}} << ".xlsx" << damagedXlsx;
        QTest::newRow("a text document") << QJsonArray{QJsonArray{QStringLiteral("mimetype"),
                                                                  QStringLiteral("application/vnd.oasis.opendocument.text")}}
                                         << ".ods"
                                         << "fail:文件 %1 是 OpenDocument 文档, 不是电子表格";
        // The few bytes describe over 17 thousand million filled cells, so the limit must stop the
        // repetition while it is being expanded. The limit is filled in here already, which leaves
        // no %1 in the expected text.
        QTest::newRow("one cell repeated over the whole sheet")
            << odsParts(QStringLiteral("<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
                                       "table:number-columns-repeated=\"16384\" office:value-type=\"string\"><text:p>x</text:p>"
                                       "</table:table-cell></table:table-row>"))
            << ".ods" << QStringLiteral("fail:工作表的单元格超过 %1 个").arg(SheetData::kMaxCells);
        // This file is read, not refused: the outcome has to begin with the cell's "a". Taken
        // literally, the count would need about 8 GB of UTF-16 text. How many blanks are kept is
        // left open, as only the beginning is compared.
        QTest::newRow("a blank count beyond reason")
            << odsParts(QStringLiteral("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s "
                                       "text:c=\"4000000000\"/>b</text:p></table:table-cell></table:table-row>"))
            << ".ods"
            << "a";
    }
    void hostilePackages()
    {
        QFETCH(QJsonArray, parts);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        // Made before the clock starts, so the limit below measures the reader alone.
        const QString path = package(parts, suffix);
        QElapsedTimer timer;
        timer.start();
        const QString outcome = cellsOf(path, QStringLiteral("A1"));
        QVERIFY2(timer.elapsed() < 20000, "a hostile file ends in bounded time");
        // Compared by its beginning, because a reason may follow the message. The path is filled
        // in only where %1 is present, as arg() on a text without a marker leaves it unchanged and
        // prints a warning.
        QVERIFY2(outcome.startsWith(expected.contains(QLatin1String("%1")) ? expected.arg(path) : expected), qPrintable(outcome));
    }

    // The .xls record reader on workbook streams made record by record.
    void biff8Streams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("expected");

        const QByteArray sheet = bof(0x0010) + label(0, 0, "13800000001") + label(0, 1, "name") + eof();
        QTest::newRow("one sheet") << biff8({sheet}, {0}) << "A1 B1"
                                   << "13800000001 / name";
        // The chart is a BOF to EOF block inside the sheet, with another nested in it. Stopping at
        // the first EOF would lose "after" in A2; ignoring the nesting would put "chart" into F6.
        // Blocks must therefore be counted in and out.
        QTest::newRow("an embedded chart among the cells")
            << biff8({bof(0x0010) + label(0, 0, "before") + bof(0x0020) + label(5, 5, "chart") + bof(0x0020) + eof() + eof()
                      + label(1, 0, "after") + eof()},
                     {0})
            << "A1 F6 A2"
            << "before /  / after";
        QTest::newRow("sheet entries that share one sheet")
            << biff8({sheet}, {0, 0}) << "A1"
            << "fail:工作簿 t.xls 已损坏或不是 Excel 97-2003 工作簿 (two sheets at one place)";
        // The second entry points at bytes that are not records. Opening and reading the first
        // sheet succeed only if a sheet's records are left alone until that sheet is asked for.
        QTest::newRow("a later sheet never read") << biff8({sheet, QByteArray("garbage")}, {0, 1}) << "A1"
                                                  << "13800000001";
        QByteArray otherVersion = biff8({sheet}, {0});
        // The version field after the 4-byte header of the first BOF, low byte first: 0x0600
        // becomes 0x0400.
        otherVersion[4] = 0x00, otherVersion[5] = 0x04;
        QTest::newRow("a version neither 97-2003 nor 5.0/95")
            << otherVersion << "A1"
            << "fail:工作簿 t.xls 不是 Excel 97-2003 或 5.0/95 格式, 请另存为 Excel 97-2003 工作簿";
    }
    void biff8Streams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, cells);
        QFETCH(QString, expected);
        QCOMPARE(biff8Outcome(stream, cells), expected);
    }

    // Excel 5.0/95 streams, record by record: byte strings in the
    // workbook's code page, and the bounds of the BIFF8 reader kept.
    void biff5Streams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("expected");
        // The local gbk, a CODEPAGE record for 936, hides the function of the same name, so the
        // text below is converted with ::gbk.
        const QByteArray gbk = record(0x0042, le16(936));
        // Column 8 is I1, and its lone blank must survive: the expected text ends with the
        // separator's blank and then the cell's own.
        const QByteArray members = label5(0, 0, "13800000001") + label5(0, 1, ::gbk("张三")) + label5(0, 8, " ");
        QTest::newRow("GBK text, by its CODEPAGE")
            << biff5(gbk, members) << "A1 B1 I1" << QStringLiteral("13800000001 / 张三 /  ");
        // Byte 0x80 tells the code pages apart: it is the euro sign in 1252 and a control
        // character in Latin-1, while 0xFC is ü in both.
        QTest::newRow("no CODEPAGE: 1252, as Excel takes it")
            << biff5(QByteArray(), label5(0, 0, "M\xFCller \x80")) << "A1" << QStringLiteral("Müller €");
        QTest::newRow("code page 950 (Big5)")
            << biff5(record(0x0042, le16(950)), label5(0, 0, "\xA4\xA4\xA4\xE5")) << "A1" << QStringLiteral("中文");
        // A cell reaches its format in two steps. B1 names XF 1, which names format 164, declared
        // as yyyy-mm-dd with its length of 10 in front, so 31000 is shown as 1984-11-14. A1 names
        // XF 0, all zeros and so format 0, and shows its number in full.
        QTest::newRow("a number typed as a number and a date")
            << biff5(gbk + record(0x041E, le16(164) + QByteArray(1, char(10)) + "yyyy-mm-dd")
                         + record(0x00E0, QByteArray(16, '\0')) + record(0x00E0, le16(0) + le16(164) + QByteArray(12, '\0')),
                     record(0x0203, le16(0) + le16(0) + le16(0) + f64(13800000000.0))
                         + record(0x0203, le16(0) + le16(1) + le16(1) + f64(31000.0)))
            << "A1 B1" << QStringLiteral("13800000000 / 1984-11-14");
        // The label claims 200 bytes and its record holds 5. Going by the claim would read on into
        // the following records.
        QTest::newRow("a label longer than its record")
            << biff5(gbk, record(0x0204, le16(0) + le16(0) + le16(15) + le16(200) + "short")) << "A1"
            << "fail:工作簿 t.xls 已损坏或不是 Excel 97-2003 工作簿 (string longer than its record)";
        QTest::newRow("a sheet name longer than its record")
            <<
            [] {
                QByteArray stream = biff5(QByteArray(), label5(0, 0, "x"));
                // The entry follows BOF directly as there are no globals. Past its 4-byte header,
                // the 4-byte offset and two zero bytes comes the name's length, at position 22:
                // 200 is claimed where "Sheet1" has 6.
                stream[bof5(0x0005).size() + 4 + 6] = char(200);
                return stream;
            }()
            << "A1"
            << "fail:工作簿 t.xls 已损坏或不是 Excel 97-2003 工作簿 (string longer than its record)";
        // The text is the plain letter x, yet an unknown code page is an error and not a reason to
        // fall back on 1252.
        QTest::newRow("a code page nobody converts") << biff5(record(0x0042, le16(12345)), label5(0, 0, "x")) << "A1"
                                                     << "fail:工作簿 t.xls 的文字无法读取: 不认识的代码页 12345";
    }
    void biff5Streams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, cells);
        QFETCH(QString, expected);
        QCOMPARE(biff8Outcome(stream, cells), expected);
    }

    // Formats older than BIFF8, told by what they are.
    void olderFormats_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("format");
        // The lengths are given because the bytes contain zeros; without them the text of this row
        // would end after its first byte. The version is told by the record type: 0x0009, 0x0209
        // and 0x0409.
        QTest::newRow("BIFF2") << QByteArray("\x09\x00\x04\x00\x02\x00\x10\x00", 8) << "Excel 2.x";
        QTest::newRow("BIFF3") << QByteArray("\x09\x02\x06\x00\x00\x00\x10\x00", 8) << "Excel 3.0";
        QTest::newRow("BIFF4") << QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00", 8) << "Excel 4.0";
    }
    void olderFormats()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, format);
        const QString path = m_dir.filePath(QStringLiteral("old.xls"));
        // The zeros make the file longer than the single BOF record. The stream is written bare,
        // with no container around it, and each row writes the same file anew.
        writeAll(path, head + QByteArray(64, '\0'));
        QCOMPARE(cellsOf(path, QStringLiteral("A1")),
                 QStringLiteral("fail:工作簿 %1 是 %2 格式, 请另存为 Excel 97-2003 工作簿").arg(path, format));
    }

    // A shared string table over thousands of CONTINUE records is read in
    // one pass: four times the table, about four times the time.
    void sharedStringsInLinearTime()
    {
        // The sheet has one cell, pointing at the last string of the table, so the answer is right
        // only if all the strings before it were stepped over correctly. The stream is built
        // before the clock starts.
        const auto timeOf = [&](quint32 count) {
            const QByteArray stream =
                biff8({bof(0x0010) + record(0x00FD, le16(0) + le16(0) + le16(15) + le32(count - 1)) + eof()}, {0},
                      sharedStringTable(count));
            QElapsedTimer timer;
            timer.start();
            const QString last = biff8Outcome(stream, QStringLiteral("A1"));
            const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
            // The lambda returns a value, so QCOMPARE, which returns without one on failure,
            // cannot be used here.
            if (last != QStringLiteral("139") + QString::number(count - 1).rightJustified(8, u'0'))
                qFatal("wrong last string: %s", qPrintable(last));
            return ms;
        };
        const qint64 small = timeOf(160000); // 2 MiB, 254 records
        const qint64 large = timeOf(640000); // 8 MiB, 1012 records
        qInfo("shared strings: %lld ms for 2 MiB, %lld ms for 8 MiB", small, large);
        // Four times the table takes about 4 times as long in one pass and about 16 times if the
        // work grows with the square; 8 lies between. The 200 ms absorb noise in short runs: with
        // 50 ms for the small table the limit is 600, against about 200 or 800.
        QVERIFY2(large < 8 * small + 200, "the time grows with the table, not with its square");
    }

    void partNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("part");
        QTest::newRow("relative") << "xl/workbook.xml"
                                  << "worksheets/sheet1.xml"
                                  << "xl/worksheets/sheet1.xml";
        QTest::newRow("absolute") << "xl/workbook.xml"
                                  << "/xl/worksheets/sheet1.xml"
                                  << "xl/worksheets/sheet1.xml";
        // "/" stands for the package itself, the source of the relationships in _rels/.rels.
        QTest::newRow("from the root") << "/"
                                       << "xl/workbook.xml"
                                       << "xl/workbook.xml";
        // The target starts from the source's folder, xl/worksheets. ".." leads up to xl and "."
        // changes nothing.
        QTest::newRow("up and back") << "xl/worksheets/sheet1.xml"
                                     << "../drawings/./d1.xml"
                                     << "xl/drawings/d1.xml";
        // Targets are URIs, so %20 is decoded to the blank that the part's name has.
        QTest::newRow("escaped") << "xl/workbook.xml"
                                 << "worksheets/sheet%201.xml"
                                 << "xl/worksheets/sheet 1.xml";
        QTest::newRow("backslashes") << "xl/workbook.xml"
                                     << "worksheets\\sheet1.xml"
                                     << "xl/worksheets/sheet1.xml";
        // From xl the first ".." reaches the root and the second would leave it. The answer is an
        // empty name rather than a path cut off at the root.
        QTest::newRow("out of the package") << "xl/workbook.xml"
                                            << "../../etc/passwd"
                                            << "";
    }
    void partNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, part);
        QCOMPARE(resolvePartName(source, target), part);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkbookFiles)
#include "tst_workbookfiles.moc"
