#!/usr/bin/python3
"""Writes a small book whose cells all show one long shared text:
  longtext_book.py <out> <cells> <columns> [<characters> [distinct]]
one sheet "長文" of <cells> cells in rows of <columns>, each the shared text
of <characters> (32767 when left out) "あ". The file stays a few kilobytes
however many cells use the text.

With "distinct" each cell has a text of its own: kana in a pattern of the
cell's own with a random kana every 1,200 characters, so that the shared
strings part unpacks to about 180 times its packed size (inside the reader's
unpack bound) and 3,000 cells of 32,767 characters make a book of about
1.7 MB that holds some 295 MB of text."""
import random
import sys
import zipfile

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


out, cells, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chars = int(sys.argv[4]) if len(sys.argv) > 4 else 32767
distinct = len(sys.argv) > 5 and sys.argv[5] == "distinct"
KANA = [chr(c) for c in range(0x3042, 0x3092)]
GAP = 1200


def own_text(i, rnd):
    base = (KANA[i % 78] + KANA[(i // 78) % 78]) * (GAP // 2)
    parts, n = [], 0
    while n < chars:
        parts.append(base[:GAP - 1] + rnd.choice(KANA))
        n += GAP
    return "".join(parts)[:chars]


rows = []
for r in range((cells + cols - 1) // cols):
    n = min(cols, cells - r * cols)
    rows.append('<row r="%d">%s</row>' % (r + 1, "".join(
        '<c t="s"><v>%d</v></c>' % ((r * cols + c) if distinct else 0) for c in range(n))))
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1 if distinct else 9) as z:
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
    if distinct:
        rnd = random.Random(cells)
        with z.open("xl/sharedStrings.xml", "w") as part:
            part.write((HEAD + '<sst %s count="%d" uniqueCount="%d">' % (NS, cells, cells)).encode())
            for i in range(cells):
                part.write(("<si><t>%s</t></si>" % own_text(i, rnd)).encode())
            part.write(b"</sst>")
    else:
        z.writestr("xl/sharedStrings.xml", HEAD + '<sst %s count="%d" uniqueCount="1"><si><t>%s</t></si></sst>'
                   % (NS, cells, "あ" * chars))
    z.writestr("xl/worksheets/sheet1.xml", HEAD + '<worksheet %s %s><sheetData>%s</sheetData></worksheet>'
               % (NS, RNS, "".join(rows)))
