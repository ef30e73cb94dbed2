# The Word report read back by outside readers: the package with zipfile, every part
# parsed by lxml and its element sequences checked against the schema's, the text
# with python-docx. Prints the tables, the last paragraph and whether the Lei
# sentence is there, for the suite to compare.
import sys, zipfile, struct, docx
from lxml import etree
path, caso = sys.argv[1], int(sys.argv[2])
z = zipfile.ZipFile(path)
names = [i.filename for i in z.infolist()]
assert names == ["[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                 "word/styles.xml", "word/media/bioma.png"], names
assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())
decl = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<'
for n in names[:5]:
    b = z.read(n)
    assert b.startswith(decl), n
    assert b.count(b"\n") == 1, n
    etree.fromstring(b)
png = z.read("word/media/bioma.png")
assert png[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", png[16:24]) == (1600, 1400)
xml = z.read("word/document.xml").decode()
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
WP = "{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}"
PIC = "{http://schemas.openxmlformats.org/drawingml/2006/picture}"
# The schema's sequences (CT_TblPr, CT_TcPr, CT_RPr, CT_PPr, CT_SectPr, CT_Inline, CT_Picture).
seq = {
  W+"tblPr": ["tblStyle","tblpPr","tblOverlap","bidiVisual","tblStyleRowBandSize","tblStyleColBandSize","tblW","jc",
              "tblCellSpacing","tblInd","tblBorders","shd","tblLayout","tblCellMar","tblLook"],
  W+"tcPr": ["cnfStyle","tcW","gridSpan","hMerge","vMerge","tcBorders","shd","noWrap","tcMar","textDirection",
             "tcFitText","vAlign","hideMark"],
  W+"rPr": ["rStyle","rFonts","b","bCs","i","iCs","caps","smallCaps","strike","dstrike","outline","shadow","emboss",
            "imprint","noProof","snapToGrid","vanish","webHidden","color","spacing","w","kern","position","sz","szCs",
            "highlight","u","effect","bdr","shd","fitText","vertAlign","rtl","cs","em","lang","eastAsianLayout",
            "specVanish","oMath"],
  W+"pPr": ["pStyle","keepNext","keepLines","pageBreakBefore","framePr","widowControl","numPr","suppressLineNumbers",
            "pBdr","shd","tabs","suppressAutoHyphens","kinsoku","wordWrap","overflowPunct","topLinePunct","autoSpaceDE",
            "autoSpaceDN","bidi","adjustRightInd","snapToGrid","spacing","ind","contextualSpacing","mirrorIndents",
            "suppressOverlap","jc","textDirection","textAlignment","textboxTightWrap","outlineLvl","divId","cnfStyle",
            "rPr","sectPr","pPrChange"],
  W+"sectPr": ["headerReference","footerReference","footnotePr","endnotePr","type","pgSz","pgMar","paperSrc",
               "pgBorders","lnNumType","pgNumType","cols","formProt","vAlign","noEndnote","titlePg","textDirection",
               "bidi","rtlGutter","docGrid","printerSettings","sectPrChange"],
  WP+"inline": ["extent","effectExtent","docPr","cNvGraphicFramePr","graphic"],
  PIC+"pic": ["nvPicPr","blipFill","spPr"],
}
root = etree.fromstring(z.read("word/document.xml"))
checked = 0
for tag, order in seq.items():
    for el in root.iter(tag):
        idx = [order.index(etree.QName(c).localname) for c in el]
        assert idx == sorted(idx) and len(set(idx)) == len(idx), (tag, [etree.QName(c).localname for c in el])
        checked += 1
assert checked > 0
tblPr = [etree.QName(c).localname for c in next(root.iter(W+"tblPr"))]
assert tblPr == ["tblW", "tblBorders", "tblLayout"], tblPr
d = docx.Document(path)
assert d.paragraphs[0].text == "Bioma do Imóvel"
shape = d.inline_shapes[0]
assert (shape.width, shape.height) == (5760000, 5040000)
out = []
for t in d.tables:
    out.append(";".join("|".join(c.text for c in row.cells) for row in t.rows))
print("\n".join(out))
print("##" + d.paragraphs[-1].text)
print("##LEI" if "Lei da Mata Atlântica" in xml else "##SEMLEI")
