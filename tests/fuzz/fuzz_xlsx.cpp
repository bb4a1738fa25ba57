// The .xlsx reader. Input: a whole file (it starts with "PK"), or else the
// parts of a package separated by lines "====": the worksheet, the shared
// strings, the styles, the workbook and the workbook's relationships, in
// that order; a part left out is a plain one. They are put into a stored
// zip, so the fuzzer works on the XML itself.

#include "tests/fuzz/StoredZip.h"
#include "tests/fuzz/WorkbookPromises.h"

using namespace platform::spreadsheet;

namespace {

const QByteArray kMain("xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
const QByteArray kRelationships("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
const QByteArray kTypes("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

QByteArray package(const QByteArray &input)
{
    QList<QByteArray> given = input.split('\n');
    QList<QByteArray> parts{QByteArray()};
    for (const QByteArray &line : given) {
        if (line == "====")
            parts.append(QByteArray());
        else
            parts.last() += (parts.last().isEmpty() ? QByteArray() : QByteArray("\n")) + line;
    }
    const auto part = [&](int i, const QByteArray &plain) { return i < parts.size() ? parts.at(i) : plain; };
    return fuzz::storedZip({
        {"_rels/.rels",
         kRelationships + "<Relationship Id=\"rId1\" Type=\"" + kTypes
             + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         part(3, "<workbook " + kMain + "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels",
         part(4,
              kRelationships + "<Relationship Id=\"rId1\" Type=\"" + kTypes + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                  + "<Relationship Id=\"rId2\" Type=\"" + kTypes + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                  + "<Relationship Id=\"rId3\" Type=\"" + kTypes + "styles\" Target=\"styles.xml\"/></Relationships>")},
        {"xl/worksheets/sheet1.xml", parts.at(0)},
        {"xl/sharedStrings.xml", part(1, "<sst " + kMain + "/>")},
        {"xl/styles.xml", part(2, "<styleSheet " + kMain + "/>")},
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString path = fuzz::inputFile(input.startsWith("PK") ? input : package(input), QStringLiteral("fuzz.xlsx"));
    fuzz::checkWorkbook([&] { return openXlsx(path); });
    return 0;
}
