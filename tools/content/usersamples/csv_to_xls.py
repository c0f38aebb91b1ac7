#!/usr/bin/env python3
"""Writes a CSV table (UTF-8) as an Excel 97-2003 workbook (BIFF8, by xlwt):
plain decimals after the title row (without leading zeros) as numbers, everything else as text.

usage: csv_to_xls.py SOURCE.csv OUT.xls
"""
import csv
import re
import sys

import xlwt

# A code such as "00" (a bearing's bore code) stays text: no leading zeros.
number = re.compile(r"^-?(0|[1-9][0-9]*)(\.[0-9]+)?$")
src, out = sys.argv[1], sys.argv[2]
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
with open(src, encoding="utf-8", newline="") as f:
    for r, row in enumerate(csv.reader(f)):
        for c, value in enumerate(row):
            if value == "":
                continue
            ws.write(r, c, float(value) if r > 0 and number.match(value) else value)
wb.save(out)
