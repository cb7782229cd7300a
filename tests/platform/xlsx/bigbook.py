#!/usr/bin/python3
"""Writes large or crafted books straight as packages (openpyxl would take
minutes for these):
  bigbook.py shared <out> <rows> <columns>   one sheet "大量" whose every cell is
                                             a different shared text "顧客<n>"
  bigbook.py bomb <out> <megabytes>          a sheet of one repeated row that
                                             unpacks to that many megabytes
  bigbook.py lying <out> <megabytes>         the same, its headers claiming a
                                             small unpacked size
  bigbook.py many <out> <megabytes>          the same sheet part and 39 more
                                             parts like it (custom XML)
"""
import struct
import sys
import zipfile

HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def letters(n):
    s = ""
    while n > 0:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def package(out, sheet_xml, shared_xml=None, sheet_name="大量", extra=()):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", HEAD +
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                   + ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' if shared_xml else '')
                   + '</Types>')
        z.writestr("_rels/.rels", HEAD +
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>')
        z.writestr("xl/workbook.xml", HEAD + '<workbook %s %s><sheets><sheet name="%s" sheetId="1" r:id="rId1"/></sheets></workbook>' % (NS, RNS, sheet_name))
        z.writestr("xl/_rels/workbook.xml.rels", HEAD +
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                   + ('<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>' if shared_xml else '')
                   + '</Relationships>')
        z.writestr("xl/styles.xml", HEAD + '<styleSheet %s><fonts count="1"><font><sz val="11"/></font></fonts>'
                   '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
                   '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
                   '<cellXfs count="1"><xf numFmtId="0" xfId="0"/></cellXfs></styleSheet>' % NS)
        if shared_xml:
            z.writestr("xl/sharedStrings.xml", shared_xml)
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml)
        for i, data in enumerate(extra):
            z.writestr("customXml/item%d.xml" % (i + 1), data)


def sheet(rows_xml):
    return (HEAD + '<worksheet %s %s><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            '<sheetData>%s</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            '</worksheet>' % (NS, RNS, rows_xml))


def shared(out, rows, cols):
    n = rows * cols
    sst = HEAD + '<sst %s count="%d" uniqueCount="%d">' % (NS, n, n) + \
        "".join("<si><t>顧客%07d</t></si>" % i for i in range(n)) + "</sst>"
    body = []
    for r in range(rows):
        cells = "".join('<c r="%s%d" t="s"><v>%d</v></c>' % (letters(c + 1), r + 1, r * cols + c) for c in range(cols))
        body.append('<row r="%d">%s</row>' % (r + 1, cells))
    package(out, sheet("".join(body)), sst)


def bomb(out, megabytes, parts=1):
    row = '<row><c t="inlineStr"><is><t>あ</t></is></c></row>'
    data = sheet(row * (megabytes * 1024 * 1024 // len(row)))
    package(out, data, extra=[data] * (parts - 1))


def lie(out):
    """Sets the unpacked size of the sheet part to 1000 in its local and central headers."""
    data = bytearray(open(out, "rb").read())
    name = b"xl/worksheets/sheet1.xml"
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0:
            break
        nlen = struct.unpack_from("<H", data, pos + 26)[0]
        if data[pos + 30:pos + 30 + nlen] == name:
            struct.pack_into("<I", data, pos + 22, 1000)
        pos += 4
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        nlen = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + nlen] == name:
            struct.pack_into("<I", data, pos + 24, 1000)
        pos += 4
    open(out, "wb").write(bytes(data))


kind, out = sys.argv[1], sys.argv[2]
if kind == "shared":
    shared(out, int(sys.argv[3]), int(sys.argv[4]))
elif kind == "bomb":
    bomb(out, int(sys.argv[3]))
elif kind == "many":
    bomb(out, int(sys.argv[3]), 40)
elif kind == "lying":
    bomb(out, int(sys.argv[3]))
    lie(out)
else:
    sys.exit("unknown kind " + kind)
