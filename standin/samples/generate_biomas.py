#!/usr/bin/python3
"""Writes the small biome maps that go with the sample property.

Two zipped polygon shapefiles in geographic SIRGAS 2000 degrees, shaped like
the IBGE files the Bioma do Imóvel window reads, covering some 30 km around
Fazenda Santa Helena (UTM 23S):

- biomas-amostra.zip: Cerrado to the north and Mata Atlântica to the south of a
  winding boundary that crosses the property, a Cerrado enclave cut out of the
  Mata Atlântica polygon as a hole (partly inside the property), and one far
  record (Pampa) that the window's reading must pass over. Columns "CD_Bioma"
  (numeric) and "Bioma" (text, UTF-8).
- lei-11428-amostra.zip: the law's application area, west of a winding line
  across the property.

It is a sample, not the IBGE map: the boundary is made up. Deterministic (fixed
table date and archive time stamps), so the committed files only change when
this script does. Run it with Debian's interpreter:

    /usr/bin/python3 standin/samples/generate_biomas.py standin/samples
"""
import math
import os
import struct
import sys
import tempfile
import zipfile

from osgeo import ogr, osr

# The property lies within lon -45.578..-45.559, lat -23.341..-23.324.
WEST, EAST, SOUTH, NORTH = -45.70, -45.42, -23.46, -23.20
FIXED_TIME = (2019, 6, 1, 12, 0, 0)


def wavy(start, end, steps, amplitude, waves, horizontal):
    """Points along a line of constant latitude (horizontal) or longitude, with a gentle wave."""
    pts = []
    for i in range(steps + 1):
        t = i / steps
        along = start + (end - start) * t
        off = amplitude * (math.sin(waves * math.pi * t) + 0.35 * math.sin(3.1 * waves * math.pi * t + 0.7))
        pts.append((along, off) if horizontal else (off, along))
    return pts


def polygon(*rings):
    g = ogr.Geometry(ogr.wkbPolygon)
    for ring in rings:
        r = ogr.Geometry(ogr.wkbLinearRing)
        for x, y in ring:
            r.AddPoint_2D(x, y)
        r.CloseRings()
        g.AddGeometry(r)
    return g


def ellipse(lon, lat, rx, ry, count, reverse=False):
    pts = [(lon + rx * math.cos(2 * math.pi * i / count), lat + ry * math.sin(2 * math.pi * i / count))
           for i in range(count)]
    return pts[::-1] if reverse else pts


def write_zip(folder, zip_path, base, features):
    """features: (code, name, ogr polygon) triples, written in order."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4674)
    driver = ogr.GetDriverByName("ESRI Shapefile")
    shp = os.path.join(folder, base + ".shp")
    ds = driver.CreateDataSource(shp)
    layer = ds.CreateLayer(base, srs, ogr.wkbPolygon, options=["ENCODING=UTF-8"])
    layer.CreateField(ogr.FieldDefn("CD_Bioma", ogr.OFTInteger))
    name_field = ogr.FieldDefn("Bioma", ogr.OFTString)
    name_field.SetWidth(60)
    layer.CreateField(name_field)
    for code, name, geometry in features:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("CD_Bioma", code)
        f.SetField("Bioma", name)
        f.SetGeometry(geometry)
        layer.CreateFeature(f)
    ds = None
    # The table's last-update date is the day the file was written: fix it.
    with open(os.path.join(folder, base + ".dbf"), "r+b") as dbf:
        dbf.seek(1)
        dbf.write(struct.pack("<BBB", FIXED_TIME[0] - 1900, FIXED_TIME[1], FIXED_TIME[2]))
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for ext in (".shp", ".shx", ".dbf", ".prj", ".cpg"):
            path = os.path.join(folder, base + ext)
            if not os.path.exists(path):
                continue
            info = zipfile.ZipInfo(base + ext, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read())


def main(out):
    # Boundary between the two biomes, west to east, near lat -23.3335.
    boundary = [(lon, -23.3335 + dy) for lon, dy in wavy(WEST, EAST, 120, 0.004, 5, True)]
    cerrado = boundary + [(EAST, NORTH), (WEST, NORTH)]
    mata = [(WEST, SOUTH), (EAST, SOUTH)] + boundary[::-1]
    enclave = ellipse(-45.5635, -23.3390, 0.0045, 0.0025, 48)
    if not polygon(enclave).Within(polygon(mata)):
        sys.exit("the enclave must lie inside the Mata Atlântica polygon")
    pampa = [(-53.5, -30.5), (-53.0, -30.5), (-53.0, -30.0), (-53.5, -30.0)]
    biomes = [
        (4, "Cerrado", polygon(cerrado)),
        (3, "Mata Atlântica", polygon(mata, enclave[::-1])),
        (4, "Cerrado", polygon(enclave)),
        (6, "Pampa", polygon(pampa)),
    ]
    # The law's area, west of a winding meridian near lon -45.566.
    line = [(-45.566 + dx, lat) for dx, lat in wavy(SOUTH, NORTH, 120, 0.003, 4, False)]
    law = [(WEST, SOUTH)] + line + [(WEST, NORTH)]
    with tempfile.TemporaryDirectory() as tmp:
        write_zip(tmp, os.path.join(out, "biomas-amostra.zip"), "lm_bioma_250", biomes)
        write_zip(tmp, os.path.join(out, "lei-11428-amostra.zip"), "lei_11428_aplicacao",
                  [(1, "Área de Aplicação da Lei 11.428", polygon(law))])
    for name in ("biomas-amostra.zip", "lei-11428-amostra.zip"):
        print("%s: %d bytes" % (os.path.join(out, name), os.path.getsize(os.path.join(out, name))))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
