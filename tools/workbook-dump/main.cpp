// Prints what the embedded workbook application reads from a workbook: for
// every non-empty cell of a worksheet, its place, kind, value and displayed
// text, one per line.
//   workbook-dump FILE [SHEET]     SHEET counts from 1 (default 1)

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Automation.h"

#include <QCoreApplication>

#include <cstdio>

using namespace platform::spreadsheet;

namespace {

const char *kindName(CellValue::Kind kind)
{
    switch (kind) {
    case CellValue::Kind::Empty: return "empty";
    case CellValue::Kind::Text: return "text";
    case CellValue::Kind::Number: return "number";
    case CellValue::Kind::Date: return "date";
    case CellValue::Kind::Currency: return "currency";
    case CellValue::Kind::Boolean: return "boolean";
    case CellValue::Kind::Error: return "error";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: workbook-dump FILE [SHEET]\n");
        return 2;
    }
    try {
        const auto application = automationServers().start(QStringLiteral("Excel.Application"));
        application->WorkBooks().Open(QString::fromLocal8Bit(argv[1]));
        Worksheet &sheet = application->WorkBooks().Item(1).WorkSheets(argc > 2 ? std::atoi(argv[2]) : 1);
        // Up to the first row that is empty in its first 20 columns.
        for (int row = 1;; ++row) {
            bool any = false;
            for (int column = 1; column <= 20; ++column) {
                const CellValue value = sheet.value(row, column);
                const QString text = sheet.text(row, column);
                if (value.kind == CellValue::Kind::Empty && text.isEmpty())
                    continue;
                any = true;
                std::printf("R%dC%d %s value=[%s] text=[%s]\n", row, column, kindName(value.kind),
                            (value.kind == CellValue::Kind::Text || value.kind == CellValue::Kind::Error
                                 ? value.text
                                 : QString::number(value.number, 'g', 15))
                                .toUtf8()
                                .constData(),
                            text.toUtf8().constData());
            }
            if (!any)
                break;
        }
        application->Quit();
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
