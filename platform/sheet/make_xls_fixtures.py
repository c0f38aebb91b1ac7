#!/usr/bin/env python3
"""Writes the .xls workbooks the sheet reader's tests read (BIFF8, by xlwt).

usage: make_xls_fixtures.py OUT_FOLDER
"""
import datetime
import os
import sys

import xlwt

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# Two sheets; the second is the active one. Titles in Chinese, numbers,
# a date, a time, a gap after three data rows and a row after the gap.
wb = xlwt.Workbook(encoding="utf-8")
first = wb.add_sheet("first")
first.write(0, 0, "not this one")
s = wb.add_sheet(u"螺纹")
titles = [u"名称", "d", "P", u"日期", u"时间"]
for c, t in enumerate(titles):
    s.write(0, c, t)
date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
time_style = xlwt.easyxf(num_format_str="hh:mm:ss")
rows = [
    (u"粗牙", 10, 1.5, datetime.date(2024, 3, 5), datetime.time(10, 20, 5)),
    (u"细牙", 10, 1.25, datetime.date(1999, 12, 31), datetime.time(0, 0, 1)),
    ("M0.1", 0.1, 12345678901.5, datetime.date(2000, 2, 29), datetime.time(23, 59, 59)),
]
for r, row in enumerate(rows, start=1):
    s.write(r, 0, row[0])
    s.write(r, 1, row[1])
    s.write(r, 2, row[2])
    s.write(r, 3, row[3], date_style)
    s.write(r, 4, row[4], time_style)
s.write(5, 0, "after the gap")
wb.set_active_sheet(1)
first.set_selected(False)
s.set_selected(True)
wb.save(os.path.join(out, "active_second.xls"))

# One sheet, an empty second title cell.
wb = xlwt.Workbook(encoding="utf-8")
s = wb.add_sheet("only")
s.write(0, 0, "A")
s.write(0, 2, "C")
s.write(1, 0, "1")
s.write(1, 2, "3")
wb.save(os.path.join(out, "title_gap.xls"))
