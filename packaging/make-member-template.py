#!/usr/bin/env python3
"""Writes the member workbook template, Xls/会员记录.xls (BIFF8, with xlwt):
a header row that names the columns as Ostrel reads them, column 1 kept as
text (so that a number typed there stays the text Ostrel needs), dates in
columns 4 and 7, and no member rows, so that a first start imports nothing
and shows no error. With a JSON file of members, the same workbook with
those rows (the demo's, a test's, the guide's picture):
   {"members": [["13800000001", "张三", "男", "1985-03-12", 1200, "金卡",
                 "2020-01-05", "", "是"], ...]}
A date is written "YYYY-MM-DD"; a number as a number; null leaves a cell
empty.
Usage: make-member-template.py OUT.xls [MEMBERS.json]
"""
import datetime
import json
import sys

import xlwt

HEADER = ["手机号码", "姓名", "性别", "生日", "积分", "等级", "入会日期", "备注", "发送标记(填任意字即发送)"]
WIDTHS = [14, 10, 6, 12, 8, 8, 12, 16, 26]  # characters
DATE_COLUMNS = {3, 6}


def main():
    out = sys.argv[1]
    members = json.load(open(sys.argv[2], encoding="utf-8"))["members"] if len(sys.argv) > 2 else []
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("会员")
    header = xlwt.easyxf("font: bold on; pattern: pattern solid, fore_colour pale_blue; align: horiz center")
    text = xlwt.easyxf(num_format_str="@")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for column, (name, width) in enumerate(zip(HEADER, WIDTHS)):
        sheet.write(0, column, name, header)
        sheet.col(column).width = 256 * width
    # Column 1 as text, also for the rows the operator adds.
    sheet.col(0).set_style(text)
    sheet.col(3).set_style(date)
    sheet.col(6).set_style(date)
    sheet.set_panes_frozen(True)
    sheet.set_horz_split_pos(1)
    for r, row in enumerate(members, start=1):
        for c, value in enumerate(row):
            if value is None:
                continue
            if c == 0:
                sheet.write(r, c, str(value), text)
            elif c in DATE_COLUMNS and isinstance(value, str) and value:
                sheet.write(r, c, datetime.date.fromisoformat(value), date)
            else:
                sheet.write(r, c, value)
    book.save(out)


if __name__ == "__main__":
    main()
