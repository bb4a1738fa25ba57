// Draws the first worksheet of a workbook as a spreadsheet program shows
// it (column letters, row numbers, the cells' displayed texts), from what
// the embedded workbook application reads, for the guide's pictures.
//   workbook-picture FILE OUT.png [ROWS]     ROWS: how many rows (default 8)

#include "platform/core/Failure.h"
#include "platform/spreadsheet/Automation.h"
#include "platform/ui/ApplicationSetup.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <cstdio>

using namespace platform::spreadsheet;

// Copies the cells' displayed texts into a Qt table widget, sizes the widget to fit them and saves
// a grab of it as the image. The exit code is 2 for too few arguments, and 1 for a workbook
// failure or an image that cannot be saved.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("workbook-picture"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: workbook-picture FILE OUT.png [ROWS]\n");
        return 2;
    }
    // Text that is not a number gives 0 rows, so only the headers are drawn.
    const int rows = argc > 3 ? std::atoi(argv[3]) : 8;
    const int columns = 9;
    QTableWidget table(rows, columns);
    try {
        const auto application = automationServers().start(QStringLiteral("Excel.Application"));
        application->WorkBooks().Open(QString::fromLocal8Bit(argv[1]));
        Worksheet &sheet = application->WorkBooks().Item(1).WorkSheets(1);
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                auto *item = new QTableWidgetItem(sheet.text(row, column));
                if (row == 1) {
                    QFont bold = item->font();
                    bold.setBold(true);
                    item->setFont(bold);
                    item->setBackground(QColor(204, 255, 255));
                }
                // The sheet counts from 1 and the table from 0, so R1C1 lands at (0, 0). The table
                // takes ownership of the item.
                table.setItem(row - 1, column - 1, item);
            }
        }
        application->Quit();
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    QStringList letters;
    for (int column = 0; column < columns; ++column)
        letters << QString(QChar(u'A' + column));
    table.setHorizontalHeaderLabels(letters);
    // Widths are measured from the texts and labels, so both must be in place first.
    table.resizeColumnsToContents();
    table.verticalHeader()->setDefaultSectionSize(22);
    int width = table.verticalHeader()->width() + 4;
    for (int column = 0; column < columns; ++column)
        width += table.columnWidth(column);
    // The 22 must match the row height set above: 8 rows take 176 pixels, plus the header and 4
    // spare.
    table.resize(width, table.horizontalHeader()->height() + rows * 22 + 4);
    table.show();
    QApplication::processEvents();
    return table.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
