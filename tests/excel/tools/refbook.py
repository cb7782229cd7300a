#!/usr/bin/python3
"""Makes a book whose formulas reach their cells through every kind of
reference, for the combining tool's tests:
  refbook.py <out> <factor> [<extra formula> [<place>]]
The extra formula stands in 集計!B1 (place "cell", the default), in a name 追加
that B1 uses ("name"), in an array formula at B1 ("array"), in a shared
formula over B1:B2 ("shared"), in a conditional format or a validation of B1
("cf", "dv"), as 明細's column formula 倍額 ("table"), or as the linked cell
of a text box on 集計 ("shape"), of a form control of 集計 ("control"), or as
the values of a chart of the newer kind and of a filtered series of an older
one on 集計 ("chartex").
Sheets 1月 2月 3月 Jan Feb Mar (B2 = factor × month, B3 = 2 × factor), 明細
(table 売上表 over A1:C4: 店, 金額 = factor × 100, 200, 300, 倍額 a column
formula), 設定 (A1 = factor) and 集計, whose column A reads them through a table,
3-D ranges quoted and not, names over a 3-D range and over a table column, a
sheet's own name, a shared formula, an array formula; a conditional format and
a validation name other sheets. Every value is factor times the same number,
so a copy's values are checked against the base book's in one book.
"""
import io
import re
import sys
import zipfile
from xml.sax.saxutils import quoteattr

import openpyxl
from openpyxl.formatting.rule import FormulaRule
from openpyxl.styles import PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableFormula

out, factor = sys.argv[1], float(sys.argv[2])
extra = sys.argv[3] if len(sys.argv) > 3 else ""
place = sys.argv[4] if len(sys.argv) > 4 else "cell"
column_formula = extra.lstrip("=") if extra and place == "table" else "売上表[[#This Row],[金額]]*2"
wb = openpyxl.Workbook()
wb.remove(wb.active)
for i, month in enumerate(["1月", "2月", "3月", "Jan", "Feb", "Mar"]):
    ws = wb.create_sheet(month)
    ws["A1"] = month
    ws["B2"] = factor * (i % 3 + 1)
    ws["B3"] = factor * 2
detail = wb.create_sheet("明細")
detail.append(["店", "金額", "倍額"])
for shop, amount in [("本店", 100), ("駅前", 200), ("南口", 300)]:
    row = detail.max_row + 1
    detail.append([shop, factor * amount, "=" + column_formula])
table = Table(displayName="売上表", ref="A1:C4")
table._initialise_columns()
for column, head in zip(table.tableColumns, ["店", "金額", "倍額"]):
    column.name = head
table.tableColumns[2].calculatedColumnFormula = TableFormula(attr_text=column_formula)
detail.add_table(table)
wb.create_sheet("設定")["A1"] = factor
total = wb.create_sheet("集計")
formulas = [
    "=SUM(売上表[金額])",
    "=SUM('1月:3月'!B2)",
    "=SUM(Jan:Mar!B2)",
    "=SUM(四半期)",
    "=SUM(金額列)",
    "=SUM(売上表[[#Data],[金額]])",
    "=INDEX(売上表[[店]:[金額]],2,2)",
    "=SUM(明細!C2:C4)",
    "=局所*1",
    "='1月'!B2*2",  # A10:A11 become one shared formula below
    "='1月'!B3*2",
]
for row, f in enumerate(formulas, start=1):
    total.cell(row, 1, f)
total["A12"] = "=SUM(売上表[金額]*2)"  # an array formula below
total["A13"] = "=SUM(Jan:Mar!B2:B3)"
if extra and place in ("cell", "array"):
    total["B1"] = extra
elif extra and place == "shared":
    total["B1"] = extra
    total["B2"] = extra
elif extra and place == "name":
    wb.defined_names.append(DefinedName(name="追加", attr_text=extra.lstrip("=")))
    total["B1"] = "=追加"
elif extra and place == "cf":
    total.conditional_formatting.add("B1", FormulaRule(formula=[extra.lstrip("=")], fill=PatternFill("solid", fgColor="99FF99")))
elif extra and place == "dv":
    check = DataValidation(type="custom", formula1=extra.lstrip("="))
    total.add_data_validation(check)
    check.add("B1")
wb.defined_names.append(DefinedName(name="局所", attr_text="'2月'!$B$2", localSheetId=wb.sheetnames.index("集計")))
wb.defined_names.append(DefinedName(name="四半期", attr_text="'1月:3月'!$B$2"))
wb.defined_names.append(DefinedName(name="金額列", attr_text="売上表[金額]"))
total.conditional_formatting.add("A1:A3", FormulaRule(formula=["SUM(Jan:Mar!B2)>0"], fill=PatternFill("solid", fgColor="FF9999")))
dv = DataValidation(type="list", formula1="'1月'!$A$1:$A$1")
total.add_data_validation(dv)
dv.add("C1")
buf = io.BytesIO()
wb.save(buf)

# A10:A11 as one shared formula, as office programs store a filled column;
# A12 an array formula; a text box or a form control linked to the extra
# formula's cell, with its part, relationship and content type
zin = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
linked = {}
if extra and place in ("shape", "control", "chartex"):
    link = quoteattr(extra.lstrip("="))
    if place == "chartex":
        linked["xl/charts/chartEx1.xml"] = (
            '<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex"><cx:chartData>'
            '<cx:data id="0"><cx:numDim type="val"><cx:f>' + link[1:-1] + '</cx:f></cx:numDim></cx:data>'
            '</cx:chartData></cx:chartSpace>')
        # and a chart of the older kind whose filtered series keeps its whole range
        linked["xl/charts/chart1.xml"] = (
            '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
            'xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c:chart><c:plotArea><c:barChart>'
            '<c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:extLst>'
            '<c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:fullRef><c15:sqref>' + link[1:-1] +
            '</c15:sqref></c15:fullRef></c:ext></c:extLst><c:f>' + link[1:-1] + '</c:f></c:numRef></c:val></c:ser>'
            '</c:barChart></c:plotArea></c:chart></c:chartSpace>')
        linked["xl/drawings/_rels/drawing1.xml.rels"] = (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2014/relationships/chartEx" '
            'Target="../charts/chartEx1.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" '
            'Target="../charts/chart1.xml"/></Relationships>')
        chart_type = ('<Override PartName="/xl/charts/chartEx1.xml" ContentType="application/vnd.ms-office.chartex+xml"/>'
                      '<Override PartName="/xl/charts/chart1.xml" '
                      'ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>')
    if place in ("shape", "chartex"):
        part, kind = "xl/drawings/drawing1.xml", "drawing"
        ctype = "application/vnd.openxmlformats-officedocument.drawing+xml"
        linked[part] = (
            '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor>'
            '<xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
            '<xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            '<xdr:sp macro="" textlink=' + (link if place == "shape" else '"$A$1"') + '><xdr:nvSpPr><xdr:cNvPr id="2" name="TextBox 1"/><xdr:cNvSpPr txBox="1"/>'
            '</xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/>'
            '<a:p><a:fld id="{00000000-0000-0000-0000-000000000001}" type="TxLink"><a:t>0</a:t></a:fld></a:p>'
            '</xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')
    else:
        part, kind = "xl/ctrlProps/ctrlProp1.xml", "ctrlProp"
        ctype = "application/vnd.ms-excel.controlproperties+xml"
        linked[part] = ('<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" '
                        'objectType="List" dx="16" fmlaRange=' + link + ' fmlaLink="$D$1" sel="1"/>')
    rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rIdLink" Type="' + rel_type + '" Target="../' + part[3:] + '"/></Relationships>')
    if "xl/worksheets/_rels/sheet9.xml.rels" in zin.namelist():
        sys.exit("集計 has relationships already")
    linked["xl/worksheets/_rels/sheet9.xml.rels"] = rels
    linked["[Content_Types].xml"] = ((chart_type if place == "chartex" else "") +
                                     '<Override PartName="/' + part + '" ContentType="' + ctype + '"/></Types>')
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet9.xml":
            text = data.decode("utf-8")
            text, n1 = re.subn(r'(<c r="A10"[^>]*>)<f>([^<]*)</f>', r'\1<f t="shared" ref="A10:A11" si="0">\2</f>', text)
            text, n2 = re.subn(r'(<c r="A11"[^>]*>)<f>[^<]*</f>', r'\1<f t="shared" si="0"/>', text)
            text, n3 = re.subn(r'(<c r="A12"[^>]*>)<f>([^<]*)</f>', r'\1<f t="array" ref="A12">\2</f>', text)
            if extra and place == "array":
                text, n4 = re.subn(r'(<c r="B1"[^>]*>)<f>([^<]*)</f>', r'\1<f t="array" ref="B1">\2</f>', text)
            if extra and place == "shared":
                text, n4 = re.subn(r'(<c r="B1"[^>]*>)<f>([^<]*)</f>', r'\1<f t="shared" ref="B1:B2" si="1">\2</f>', text)
                text, n5 = re.subn(r'(<c r="B2"[^>]*>)<f>[^<]*</f>', r'\1<f t="shared" si="1"/>', text)
            if n1 != 1 or n2 != 1 or n3 != 1:
                sys.exit("shared formula not made")
            if place in ("shape", "chartex"):
                text = text.replace("</worksheet>", '<drawing r:id="rIdLink"/></worksheet>')
                if 'xmlns:r=' not in text[:text.index(">", text.index("<worksheet"))]:
                    text = text.replace("<worksheet ", '<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ', 1)
            data = text.encode("utf-8")
        if item.filename == "[Content_Types].xml" and linked:
            data = data.decode("utf-8").replace("</Types>", linked.pop("[Content_Types].xml")).encode("utf-8")
        zout.writestr(item, data)
    for name, text in linked.items():
        zout.writestr(name, text)
