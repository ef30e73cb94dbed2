# Moves every inline text of the sheet into a shared-string table, as Excel does when
# it saves a workbook.
import sys, zipfile, xml.etree.ElementTree as ET
M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
ET.register_namespace("", M)
src = zipfile.ZipFile(sys.argv[1])
sheet = ET.fromstring(src.read("xl/worksheets/sheet1.xml"))
strings = []
for c in sheet.iter("{%s}c" % M):
    if c.get("t") == "inlineStr":
        text = "".join(t.text or "" for t in c.iter("{%s}t" % M))
        c.remove(c.find("{%s}is" % M))
        c.set("t", "s")
        ET.SubElement(c, "{%s}v" % M).text = str(len(strings))
        strings.append(text)
sst = ET.Element("{%s}sst" % M, count=str(len(strings)), uniqueCount=str(len(strings)))
for s in strings:
    ET.SubElement(ET.SubElement(sst, "{%s}si" % M), "{%s}t" % M).text = s
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for n in src.namelist():
        data = src.read(n)
        if n == "xl/worksheets/sheet1.xml":
            data = ET.tostring(sheet, xml_declaration=True, encoding="UTF-8")
        elif n == "[Content_Types].xml":
            data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        elif n == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>", b'<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        z.writestr(n, data)
    z.writestr("xl/sharedStrings.xml", ET.tostring(sst, xml_declaration=True, encoding="UTF-8"))
import openpyxl
assert openpyxl.load_workbook(sys.argv[2]).active["A6"].value == "Reserva Legal"
