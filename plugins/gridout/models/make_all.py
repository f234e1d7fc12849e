#!/usr/bin/env python3
"""Writes the template workbook models/all.xls of the report runs: one empty worksheet "Отчёт"
as an Office Open XML workbook (the file keeps the name the report runs look for).
write_book is the writer the other template generators use."""
import sys

import workbook

workbook.write(sys.argv[1], "Отчёт", [])
