#!/usr/bin/env python3
"""The peer of the member import: python3-xlrd opens the workbook and
applies the import's rules (first sheet; from row 2 down to the first row
whose column 1 or 2 shows nothing; column 9 shown marks a row; column 1
must be text), joining the numbers as Ostrel does. Prints their count.
Usage: xlrd_members.py FILE"""
import sys

import xlrd


def members(path):
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    numbers = []
    for row in range(1, sheet.nrows):
        if sheet.cell_value(row, 0) == "" or sheet.ncols < 2 or sheet.cell_value(row, 1) == "":
            break
        if sheet.ncols > 8 and sheet.cell_value(row, 8) != "":
            cell = sheet.cell(row, 0)
            if cell.ctype != xlrd.XL_CELL_TEXT:
                raise SystemExit("row %d: the number is not text" % (row + 1))
            numbers.append(cell.value)
    return ",".join(numbers)


if __name__ == "__main__":
    listed = members(sys.argv[1])
    print(listed.count(",") + 1 if listed else 0)
