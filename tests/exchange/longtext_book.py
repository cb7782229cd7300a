#!/usr/bin/python3
"""Writes a small book whose cells all show one long shared text:
  longtext_book.py <out> <cells> <columns> [<characters>]
one sheet "長文" of <cells> cells in rows of <columns>, each the shared text
of <characters> (32767 when left out) "あ". The file stays a few kilobytes
however many cells use the text."""
import sys
import zipfile

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def letters(n):
    s = ""
    while n > 0:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


out, cells, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chars = int(sys.argv[4]) if len(sys.argv) > 4 else 32767
rows = []
for r in range((cells + cols - 1) // cols):
    n = min(cols, cells - r * cols)
    rows.append('<row r="%d">%s</row>' % (r + 1, "".join(
        '<c t="s"><v>0</v></c>' for c in range(n))))
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("[Content_Types].xml", HEAD +
               '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels", HEAD +
               '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
               '</Relationships>')
    z.writestr("xl/workbook.xml", HEAD + '<workbook %s %s><sheets><sheet name="長文" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>' % (NS, RNS))
    z.writestr("xl/_rels/workbook.xml.rels", HEAD +
               '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
               '</Relationships>')
    z.writestr("xl/sharedStrings.xml", HEAD + '<sst %s count="%d" uniqueCount="1"><si><t>%s</t></si></sst>'
               % (NS, cells, "あ" * chars))
    z.writestr("xl/worksheets/sheet1.xml", HEAD + '<worksheet %s %s><sheetData>%s</sheetData></worksheet>'
               % (NS, RNS, "".join(rows)))
