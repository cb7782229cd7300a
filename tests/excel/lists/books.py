#!/usr/bin/python3
"""Reads books back with openpyxl for the list tests and prints JSON.

  books.py books <file>...      every book: sheet order, the active sheet and,
                                per sheet, its cells (values as text) and its
                                hyperlinks (location)
  books.py tail <file> <sheet> <n>
                                one big sheet read in read-only mode: the last
                                row holding a value and the values of the last
                                n rows (cut after their last value)
  books.py same <file> <file>   "true" when the two books hold the same sheets
                                (their worksheet parts byte for byte)
"""
import json
import sys

import openpyxl


def text(v):
    if hasattr(v, "strftime"):
        return v.strftime("%Y/%m/%d")
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def books(files):
    out = {}
    for f in files:
        book = openpyxl.load_workbook(f)
        detail = {}
        for ws in book.worksheets:
            cells, links = {}, {}
            for row in ws.iter_rows():
                for c in row:
                    if c.value is not None:
                        cells[c.coordinate] = text(c.value)
                    if c.hyperlink is not None:
                        links[c.coordinate] = c.hyperlink.location
            detail[ws.title] = {"cells": cells, "links": links}
        out[f] = {"sheets": book.sheetnames, "active": book.sheetnames.index(book.active.title),
                  "detail": detail}
    return out


def tail(f, sheet, n):
    book = openpyxl.load_workbook(f, read_only=True)
    ws = book[sheet]
    last, rows = 0, []
    for row in ws.iter_rows():
        values = [c.value for c in row if c.value is not None and getattr(c, "row", None) is not None]
        if not values:
            continue
        r = next(c.row for c in row if c.value is not None)
        last = r
        vals = [text(c.value) if c.value is not None else "" for c in row]
        while vals and vals[-1] == "":
            vals.pop()
        rows.append([r, vals])
        rows = rows[-n:]
    return {"last": last, "tail": rows}


def same(a, b):
    import zipfile
    parts = []
    for f in (a, b):
        with zipfile.ZipFile(f) as z:
            parts.append({n: z.read(n) for n in z.namelist() if n.startswith("xl/worksheets/")})
    return parts[0] == parts[1] and len(parts[0]) > 0


if sys.argv[1] == "books":
    print(json.dumps(books(sys.argv[2:]), ensure_ascii=False))
elif sys.argv[1] == "same":
    print(json.dumps({"same": same(sys.argv[2], sys.argv[3])}))
else:
    print(json.dumps(tail(sys.argv[2], sys.argv[3], int(sys.argv[4])), ensure_ascii=False))
