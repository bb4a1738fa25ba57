// The .ods reader. Input: a whole file (it starts with "PK"), or else the
// content.xml of a package, put into a stored zip so the fuzzer works on
// the XML itself.

#include "tests/fuzz/StoredZip.h"
#include "tests/fuzz/WorkbookPromises.h"

using namespace platform::spreadsheet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray file = input.startsWith("PK")
        ? input
        : fuzz::storedZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", input}});
    const QString path = fuzz::inputFile(file, QStringLiteral("fuzz.ods"));
    fuzz::checkWorkbook([&] { return openOds(path); });
    return 0;
}
