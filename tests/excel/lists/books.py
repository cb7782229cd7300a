#!/usr/bin/python3
"""Reads books back with openpyxl for the list tests and prints JSON.

  books.py books <file>...      every book: sheet order, the active sheet and,
                                per sheet, its cells (values as text) and its
                                hyperlinks (location)
  books.py tail <file> <sheet> <n>
                                one big sheet read in read-only mode: the last
                                row holding a value and the values of the last
                                n rows (cut after their last value); only the
                                sheet's last rows are parsed
  books.py same <file> <file>   "true" when the two books hold the same sheets
                                (their worksheet parts byte for byte)
"""
import collections
import io
import json
import sys
import zipfile
from xml.etree import ElementTree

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


def tail_rows(f, sheet, n):
    book = openpyxl.load_workbook(f, read_only=True)
    ws = book[sheet]
    last, rows = 0, collections.deque(maxlen=n)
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
    return {"last": last, "tail": list(rows)}


REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def sheet_part(z, sheet):
    """The zip member of the sheet named `sheet`, None when not found."""
    ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    wanted = None
    for s in ElementTree.fromstring(z.read("xl/workbook.xml")).iter(ns + "sheet"):
        if s.get("name") == sheet:
            wanted = s.get(REL)
    rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    for r in rels:
        if r.get("Id") == wanted:
            target = r.get("Target")
            return target.lstrip("/") if target.startswith("/") else "xl/" + target
    return None


def tail(f, sheet, n, keep=64):
    """The big sheet's end, read by openpyxl from a copy of the book whose
    sheet keeps only its last rows (`keep`, at least 2n) (openpyxl then parses those rows,
    not all of them; the rows keep their numbers). When those rows hold fewer
    than n rows with a value, the whole sheet is read."""
    with zipfile.ZipFile(f) as z:
        part = sheet_part(z, sheet)
        xml = z.read(part) if part else b""
        open_tag = xml.find(b"<sheetData>")
        close_tag = xml.rfind(b"</sheetData>")
        if open_tag < 0 or close_tag < 0:
            return tail_rows(f, sheet, n)
        first = open_tag + len(b"<sheetData>")
        cut = close_tag
        for _ in range(max(keep, 2 * n)):
            at = xml.rfind(b"<row ", first, cut)
            if at < 0:
                break
            cut = at
        if cut <= first or xml.rfind(b"<row ", first, cut) < 0:
            return tail_rows(f, sheet, n)  # every row kept anyway
        copy = io.BytesIO()
        with zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as out:
            for info in z.infolist():
                data = xml[:first] + xml[cut:] if info.filename == part else z.read(info.filename)
                out.writestr(info, data)
    result = tail_rows(copy, sheet, n)
    return result if len(result["tail"]) == n else tail_rows(f, sheet, n)


def same(a, b):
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
