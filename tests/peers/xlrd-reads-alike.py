#!/usr/bin/env python3
"""Our .xls reader against python3-xlrd, cell by cell: what workbook-dump
reads from the first sheet of each workbook (its place, kind and stored
value) must be what xlrd reads, every string character for character.
The workbooks: those an office suite saved (tests/fixtures/office), one
written here by xlwt with every kind of cell, and the Excel 5.0/95 ones of
make-biff5.py that xlrd opens (it takes a workbook without a CODEPAGE
record for ASCII and fails on its other bytes; Excel, and we, read 1252).
Usage: xlrd-reads-alike.py WORKBOOK-DUMP MAKE-WORKBOOK OFFICE-FIXTURES MAKE-BIFF5"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import xlrd

LINE = re.compile(r"^R(\d+)C(\d+) (\w+) value=\[(.*)\] text=\[(.*)\]$", re.S)


def ours(dump, path):
    """Place -> (kind, stored value as workbook-dump prints it)."""
    out = subprocess.run([dump, path], capture_output=True, text=True, check=True).stdout
    cells = {}
    for line in out.split("\nR"):
        line = line if line.startswith("R") else "R" + line
        m = LINE.match(line.rstrip("\n"))
        if m:
            cells[(int(m.group(1)), int(m.group(2)))] = (m.group(3), m.group(4))
    return cells


def theirs(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = {}
    for r in range(sheet.nrows):
        if all(sheet.cell_type(r, c) in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) for c in range(min(20, sheet.ncols))):
            break  # workbook-dump stops at the first row empty in its first 20 columns
        for c in range(min(20, sheet.ncols)):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "date",
                    xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error"}[cell.ctype]
            value = xlrd.error_text_from_code[cell.value] if kind == "error" else cell.value
            cells[(r + 1, c + 1)] = (kind, value)
    return cells


def same(kind, value, mine):
    mine_kind, mine_value = mine
    if kind in ("text", "error"):
        return mine_kind == kind and mine_value == value
    if kind == "boolean":
        return mine_kind == "boolean" and float(mine_value) == float(value)
    # A number; ours may call it a date or an amount by its format.
    if mine_kind not in ("number", "date", "currency"):
        return False
    if kind == "date" and mine_kind != "date":
        return False
    return math.isclose(float(mine_value), float(value), rel_tol=1e-12, abs_tol=1e-12)


def compare(dump, path):
    kinds = ours(dump, path)
    expected = theirs(path)
    problems = []
    for place, (kind, value) in expected.items():
        if place not in kinds:
            problems.append("%s R%dC%d: xlrd %s %r, ours nothing" % (os.path.basename(path), *place, kind, value))
        elif not same(kind, value, kinds[place]):
            problems.append("%s R%dC%d: xlrd %s %r, ours %s %r" % (os.path.basename(path), *place, kind, value, *kinds[place]))
    for place in kinds:
        if place not in expected:
            problems.append("%s R%dC%d: ours %s, xlrd nothing" % (os.path.basename(path), *place, kinds[place]))
    return len(expected), problems


def main():
    dump, make_workbook, office, make_biff5 = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        typed = os.path.join(tmp, "typed.xls")
        rows = [["文本", {"n": 13800000001}, {"n": -0.5}, {"d": "2024-01-02"}, {"b": True}, {"e": "#DIV/0!"},
                 {"hidden": 7}, {"f": "1+1", "v": 2}, " 带空格 ", "😀 emoji"]]
        rows += [["名%04d" % i, {"n": i * 1.25}, "x" * (i % 300)] for i in range(1, 400)]
        subprocess.run(["/usr/bin/python3", make_workbook, typed, "-"], input=json.dumps(
            {"sheets": [{"name": "类型", "rows": rows}]}), text=True, check=True)
        old = os.path.join(tmp, "biff5")
        subprocess.run(["/usr/bin/python3", make_biff5, old], check=True)
        files = [typed] + sorted(os.path.join(office, f) for f in os.listdir(office) if f.endswith(".xls"))
        for name in sorted(os.listdir(old)):
            try:
                xlrd.open_workbook(os.path.join(old, name), formatting_info=True, logfile=open(os.devnull, "w"))
            except (UnicodeDecodeError, xlrd.XLRDError):
                print("%s: xlrd cannot open it" % name)
                continue
            files.append(os.path.join(old, name))
        total = 0
        problems = []
        for path in files:
            count, found = compare(dump, path)
            total += count
            problems += found
    for p in problems[:20]:
        print(p)
    print("%d cells in %d workbooks, %d differ" % (total, len(files), len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
