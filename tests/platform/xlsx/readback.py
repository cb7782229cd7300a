#!/usr/bin/python3
"""Reads a book with openpyxl and prints what the tests check, as JSON:
sheet order, the active sheet, and per sheet its cells (formulas as text),
column widths, merged cells, hyperlinks, page setup, header/footer, fills,
number formats, print titles and defined names."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames, "active": book.sheetnames.index(book.active.title),
       "names": {}, "detail": {}}
local_names = {}
for dn in book.defined_names.definedName:
    if dn.localSheetId is None:
        out["names"][dn.name] = dn.attr_text
    else:
        local_names.setdefault(int(dn.localSheetId), {})[dn.name] = dn.attr_text
for ws in book.worksheets:
    cells = {}
    fills = {}
    formats = {}
    links = {}
    for row in ws.iter_rows():
        for c in row:
            if c.hyperlink is not None:
                links[c.coordinate] = c.hyperlink.location
            if c.value is not None:
                v = c.value
                if hasattr(v, "isoformat"):
                    v = v.strftime("%Y/%m/%d")
                cells[c.coordinate] = v
            if c.fill is not None and c.fill.fill_type == "solid":
                fills[c.coordinate] = c.fill.fgColor.rgb
            if c.value is not None:
                formats[c.coordinate] = c.number_format
    local = local_names.get(book.worksheets.index(ws), {})
    out["detail"][ws.title] = {
        "cells": cells,
        "fills": fills,
        "formats": formats,
        "widths": {k: v.width for k, v in ws.column_dimensions.items() if v.width},
        "merged": [str(r) for r in ws.merged_cells.ranges],
        "links": links,
        "orientation": ws.page_setup.orientation,
        "paper": ws.page_setup.paperSize,
        "fitWidth": ws.page_setup.fitToWidth,
        "header": ws.oddHeader.center.text or "",
        "footerRight": ws.oddFooter.right.text or "",
        "footerCenter": ws.oddFooter.center.text or "",
        "printTitles": ws.print_title_rows,
        "localNames": local,
        "selected": bool(ws.views.sheetView[0].tabSelected),
        "activeCell": ws.views.sheetView[0].selection[0].activeCell if ws.views.sheetView[0].selection else "",
        "maxRow": ws.max_row,
        "charts": len(getattr(ws, "_charts", [])),
        "images": len(getattr(ws, "_images", [])),
        "comments": {c.coordinate: c.comment.text for row in ws.iter_rows() for c in row if c.comment},
        "protected": bool(ws.protection.sheet),
        "conditional": len(ws.conditional_formatting),
        "cfFormulas": [f for cf in ws.conditional_formatting for r in cf.rules for f in r.formula],
        "validations": [dv.formula1 for dv in ws.data_validations.dataValidation],
        "tables": {t.name: [c.calculatedColumnFormula.attr_text for c in t.tableColumns if c.calculatedColumnFormula]
                   for t in ws.tables.values()},
        "fonts": {c.coordinate: c.font.sz for row in ws.iter_rows() for c in row if c.font is not None and c.font.b},
    }
print(json.dumps(out, ensure_ascii=False))
