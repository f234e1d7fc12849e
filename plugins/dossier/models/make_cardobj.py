#!/usr/bin/env python3
"""Writes the template workbook models/cardobj.xls of the card window's spreadsheet job: one
worksheet "Карточка" whose cells hold the job's tags (an Office Open XML workbook under the name
the job names). A cell that starts with "#" repeats its row for every person or input."""
import sys
import zipfile
from xml.sax.saxutils import escape

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

ROWS = [
    ["Карточка объекта", "Серийный номер: q_serial"],
    ["Номер", "q_numobj"],
    ["Номер договора", "q_numcontract"],
    ["Телефон1", "q_telephone1"],
    ["Телефон2", "q_telephone2"],
    ["Название", "q_nameobj"],
    ["Адрес", "q_address"],
    ["Тип объекта", "q_typeobj"],
    [],
    ["№", "Ф.И.О.", "Должность", "Телефон", "Адрес"],
    ["#q_numman", "q_fioman", "q_jobman", "q_telman", "q_adrman"],
    [],
    ["Вход", "Тип", "Название", "События"],
    ["#q_numsen", "q_typesen", "q_namesen", "q_valusen"],
]


def sheet():
    out = []
    for r, cells in enumerate(ROWS, 1):
        if not cells:
            continue
        cs = "".join(
            f'<c r="{chr(65 + c)}{r}" t="inlineStr"><is><t>{escape(v)}</t></is></c>' for c, v in enumerate(cells))
        out.append(f'<row r="{r}">{cs}</row>')
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{MAIN}">'
            f'<sheetData>{"".join(out)}</sheetData></worksheet>')


PARTS = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '</Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="{MAIN}" xmlns:r="{REL[:-1]}">'
        '<sheets><sheet name="Карточка" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL}worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
}

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in PARTS.items():
        z.writestr(name, text)
    z.writestr("xl/worksheets/sheet1.xml", sheet())
