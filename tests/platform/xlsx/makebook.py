#!/usr/bin/python3
"""Makes the users' books the spreadsheet tests work on, with openpyxl:
  makebook.py rich <out>           売上 (styled cells, a comment, a conditional
                                   format, print titles), 集計 (a formula and a
                                   chart over 売上, a picture), 保護 (a protected sheet)
  makebook.py locked <out>         a book whose structure is protected
  makebook.py plain <out> <sheet>...  one text cell "<sheet>" in A1 of each sheet
"""
import io
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.drawing.image import Image
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.protection import WorkbookProtection

kind, out = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
if kind == "rich":
    ws = wb.active
    ws.title = "売上"
    ws["A1"] = "店"
    ws["B1"] = "金額"
    for i, (shop, amount) in enumerate([("本店", 120), ("駅前", 80), ("南口", 45)], start=2):
        ws.cell(i, 1, shop)
        ws.cell(i, 2, amount).number_format = "#,##0"
    ws["A1"].font = Font(bold=True, size=14)
    ws["A1"].fill = PatternFill("solid", fgColor="FFCC99")
    ws["B2"].comment = Comment("本店の数字は速報", "担当")
    ws.conditional_formatting.add("B2:B4", CellIsRule(operator="greaterThan", formula=["100"],
                                                      fill=PatternFill("solid", fgColor="FF9999")))
    ws.column_dimensions["A"].width = 20
    ws.print_title_rows = "1:1"
    total = wb.create_sheet("集計")
    total["A1"] = "合計"
    total["B1"] = "=SUM('売上'!B2:B4)"
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    total.add_chart(chart, "D2")
    from PIL import Image as PilImage
    png = io.BytesIO()
    PilImage.new("RGB", (8, 8), (255, 0, 0)).save(png, "PNG")
    png.seek(0)
    total.add_image(Image(png), "D20")
    locked = wb.create_sheet("保護")
    locked["A1"] = "変更不可"
    locked.protection.sheet = True
    locked.protection.password = "abc"
elif kind == "locked":
    wb.active.title = "一覧"
    wb.active["A1"] = "一覧"
    wb.security = WorkbookProtection(workbookPassword="abc", lockStructure=True)
elif kind == "plain":
    for i, name in enumerate(sys.argv[3:]):
        ws = wb.active if i == 0 else wb.create_sheet()
        ws.title = name
        ws["A1"] = name
else:
    sys.exit("unknown kind " + kind)
wb.save(out)
