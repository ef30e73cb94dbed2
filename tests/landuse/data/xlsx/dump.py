# Every part of the package parsed as XML, then the sheet as openpyxl sees it: values
# and formulas, the cached values, styles, merges and column widths.
import sys, json, zipfile, xml.etree.ElementTree as ET, openpyxl
path = sys.argv[1]
z = zipfile.ZipFile(path)
parts = []
for info in z.infolist():
    data = z.read(info.filename)
    try:
        ET.fromstring(data)
        ok = True
    except ET.ParseError as e:
        ok = str(e)
    parts.append({"name": info.filename, "stored": info.compress_type == zipfile.ZIP_STORED, "xml": ok,
                  "oneLine": b"\n" not in data, "decl": data.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>')})
out = {"testzip": z.testzip(), "parts": parts}
wb = openpyxl.load_workbook(path)
cached = openpyxl.load_workbook(path, data_only=True).active
ws = wb.active
out["sheets"] = wb.sheetnames
out["merged"] = [str(r) for r in ws.merged_cells.ranges]
out["widths"] = {k: v.width for k, v in ws.column_dimensions.items()}
out["maxRow"] = ws.max_row
out["maxColumn"] = ws.max_column
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        cells[c.coordinate] = {
            "v": c.value, "cached": cached[c.coordinate].value, "fmt": c.number_format,
            "b": bool(c.font.b), "i": bool(c.font.i), "size": c.font.sz,
            "color": c.font.color.rgb if c.font.color is not None else None,
            "fill": c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None,
            "align": c.alignment.horizontal, "border": c.border.left.style}
out["cells"] = cells
out["rows"] = sorted({c.row for row in ws.iter_rows() for c in row if c.value is not None})
print(json.dumps(out))
