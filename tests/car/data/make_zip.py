#!/usr/bin/python3
"""Writes a ZIP archive for the registry tests with Python's zipfile.

    make_zip.py OUT.zip < layout.json
    make_zip.py FOLDER < [layout, layout...]     writes FOLDER/0.zip, FOLDER/1.zip...

layout: {"descriptor": bool, "entries": [entry...], "countPlus": int, "truncate": int}
entry: {"name": str, "method": "stored" | "deflated" | "bzip2",
        one of "text": str (UTF-8), "zeros": int (that many zero bytes), "filler": int (a JSON
        object of about that many bytes), "document": {"points" | "holes" | "themes" | "features": int}
        (a main document of a São Paulo property near -45, -23.5 with one MultiPoint of that many
        points, one square polygon with that many square holes, that many features of distinct
        themes, or that many Point features of one theme),
        "padTo": int (a text or document padded with trailing spaces to exactly that many bytes),
        "encrypted": bool (the header flag set afterwards; the data stays plain),
        "badCrc": bool (the CRC-32 in both headers flipped afterwards)}

"descriptor" writes through an unseekable stream, so every entry carries a data descriptor.
"countPlus" makes the end record announce more entries than the directory holds.
"declareTotal" makes the last entry's directory record declare the size that brings the sum of the
declared sizes to that many bytes (the entry itself is not changed, so it must never be decoded).
"zip64Locator" puts a ZIP64 end-of-directory locator before the end record, as ZIP64 archives have.
"""
import json
import struct
import sys
import zipfile

METHODS = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


def document(kind, n):
    if kind == "points":
        pts = ",".join("[%.7f,%.7f]" % (-45 + (i % 1000) * 1e-5, -23.5 + (i // 1000) * 1e-5) for i in range(n))
        geo = ['{"tipo":"NASCENTE_OLHO","geoJson":{"type":"MultiPoint","coordinates":[%s]}}' % pts]
    elif kind == "holes":
        side = int(n ** 0.5 + 0.999999)
        step = 4e-5
        def ring(x, y, w, ccw):
            r = [(x, y), (x + w, y), (x + w, y + w), (x, y + w), (x, y)]
            return "[" + ",".join("[%.8f,%.8f]" % p for p in (r if ccw else r[::-1])) + "]"
        rings = [ring(-45, -23.5, side * step + step / 2, True)]
        rings += [ring(-45 + step / 2 + (i % side) * step, -23.5 + step / 2 + (i // side) * step, step / 2, False)
                  for i in range(n)]
        geo = ['{"tipo":"AREA_IMOVEL","area":1,"geoJson":{"type":"Polygon","coordinates":[%s]}}' % ",".join(rings)]
    elif kind == "features":
        geo = ['{"tipo":"SEDE","geoJson":{"type":"Point","coordinates":[-45.0,-23.5]}}'] * n
    else:
        geo = ['{"tipo":"TEMA_%d","geoJson":{"type":"Point","coordinates":[-45.0,-23.5]}}' % i for i in range(n)]
    return ('{"imovel":{"nome":"Teste","codigoMunicipio":3550308},"geo":[%s]}' % ",".join(geo)).encode()


def write_entry(z, e):
    info = zipfile.ZipInfo(e["name"], date_time=(2024, 5, 17, 10, 30, 0))
    info.compress_type = METHODS[e.get("method", "deflated")]
    if "padTo" in e:
        body = e["text"].encode("utf-8") if "text" in e else document(*next(iter(e["document"].items())))
        z.writestr(info, body + b" " * (e["padTo"] - len(body)))
        return
    with z.open(info, "w") as out:
        if "text" in e:
            out.write(e["text"].encode("utf-8"))
        elif "zeros" in e:
            chunk = bytes(1 << 20)
            left = e["zeros"]
            while left > 0:
                out.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
        elif "document" in e:
            (kind, n), = e["document"].items()
            out.write(document(kind, n))
        elif "filler" in e:
            out.write(b'{"pad":"' + b"a" * max(0, e["filler"] - 10) + b'"}')


def write(layout, path):
    with open(path, "wb") as f:
        target = Unseekable(f) if layout.get("descriptor") else f
        # Level 1: the large fixtures are runs of zeros, and the reader's speed is not at stake.
        with zipfile.ZipFile(target, "w", compresslevel=1) as z:
            for e in layout["entries"]:
                write_entry(z, e)
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
    end = data.rfind(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    pos = directory
    for info, e in zip(infos, layout["entries"]):
        if e.get("encrypted"):
            data[info.header_offset + 6] |= 1
            data[pos + 8] |= 1
        if e.get("badCrc"):
            data[info.header_offset + 14] ^= 0xFF
            data[pos + 16] ^= 0xFF
        pos += 46 + struct.unpack_from("<HHH", data, pos + 28)[0] + sum(struct.unpack_from("<HH", data, pos + 30))
    if "declareTotal" in layout:
        pos = directory
        declared = 0
        for info in infos[:-1]:
            declared += info.file_size
            pos += 46 + struct.unpack_from("<HHH", data, pos + 28)[0] + sum(struct.unpack_from("<HH", data, pos + 30))
        struct.pack_into("<I", data, pos + 24, layout["declareTotal"] - declared)
    if layout.get("countPlus"):
        for off in (8, 10):
            n = struct.unpack_from("<H", data, end + off)[0]
            struct.pack_into("<H", data, end + off, n + layout["countPlus"])
    if layout.get("zip64Locator"):
        end = data.rfind(b"PK\x05\x06")
        data[end:end] = b"PK\x06\x07" + struct.pack("<IQI", 0, end, 1)
    if "truncate" in layout:
        data = data[:layout["truncate"]]
    open(path, "wb").write(bytes(data))


def main():
    layouts = json.load(sys.stdin)
    if isinstance(layouts, list):
        for i, layout in enumerate(layouts):
            write(layout, "%s/%d.zip" % (sys.argv[1], i))
    else:
        write(layouts, sys.argv[1])


main()
