#!/usr/bin/python3
"""Writes the sample property drawing of the stand-in host.

A dairy farm of about 250 ha in the Paraíba valley (SIRGAS 2000 / UTM 23S), as
a surveyor hands it over: the perimeter with its boundary markers, two streams
and a spring, the APP strips and circle clipped to the perimeter, native
vegetation with the Reserva Legal over its largest fragment, pasture split into
paddocks, crops, a eucalyptus stand, the headquarters with its buildings, a
farm pond, an eroded patch, the internal road, labels, the document area and
the identification block.

Deterministic: the same file on every run. Needs GDAL's Python bindings (GEOS
does the buffers, unions and clipping), so run it with Debian's interpreter:

    /usr/bin/python3 standin/samples/generate_sample.py standin/samples/fazenda-santa-helena.json
"""
import json
import math
import random
import sys

from osgeo import gdal, ogr, osr

E0, N0 = 441800.0, 7419600.0
ZONE = 23
rng = random.Random(20261215)


def ring_geometry(points):
    r = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in points:
        r.AddPoint_2D(x, y)
    r.CloseRings()
    g = ogr.Geometry(ogr.wkbPolygon)
    g.AddGeometry(r)
    return g


def line_geometry(points):
    g = ogr.Geometry(ogr.wkbLineString)
    for x, y in points:
        g.AddPoint_2D(x, y)
    return g


def blob(e, n, radius, count, wobble, phase):
    pts = []
    for i in range(count):
        t = 2 * math.pi * i / count
        r = radius * (1 + wobble * math.sin(3 * t + phase) + 0.5 * wobble * math.sin(5 * t + 2 * phase)
                      + 0.02 * rng.uniform(-1, 1))
        pts.append((e + r * math.cos(t), n + r * math.sin(t)))
    return pts


def meander(e, n, heading, length, step, amplitude, wavelength):
    pts = []
    steps = int(length / step)
    ch, sh = math.cos(heading), math.sin(heading)
    for i in range(steps + 1):
        s = i * step
        w = amplitude * math.sin(2 * math.pi * s / wavelength) + 0.25 * amplitude * math.sin(2 * math.pi * s / 37)
        pts.append((e + s * ch - w * sh, n + s * sh + w * ch))
    return pts


def rect(e, n, w, h, angle):
    ca, sa = math.cos(angle), math.sin(angle)
    corners = [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]
    return [(e + x * ca - y * sa, n + x * sa + y * ca) for x, y in corners]


def polygons(g):
    """The polygons of a geometry, dropping slivers left by the clipping."""
    if g is None or g.IsEmpty():
        return []
    t = ogr.GT_Flatten(g.GetGeometryType())
    if t == ogr.wkbPolygon:
        return [g.Clone()] if g.GetArea() > 1.0 else []
    out = []
    for i in range(g.GetGeometryCount()):
        out += polygons(g.GetGeometryRef(i))
    return out


def without_holes(poly):
    """Drawings hold outlines, not holes: a polygon with holes becomes the
    pieces on either side of a north-south cut through its first hole."""
    if poly.GetGeometryCount() <= 1:
        return [poly]
    hole = poly.GetGeometryRef(1)
    cx = sum(hole.GetX(i) for i in range(hole.GetPointCount())) / hole.GetPointCount()
    xmin, xmax, ymin, ymax = poly.GetEnvelope()
    out = []
    for a, b in ((xmin - 1, cx), (cx, xmax + 1)):
        half = ring_geometry([(a, ymin - 1), (b, ymin - 1), (b, ymax + 1), (a, ymax + 1)])
        for piece in polygons(poly.Intersection(half)):
            out += without_holes(piece)
    return out


def outline(poly):
    r = poly.GetGeometryRef(0)
    return [[round(r.GetX(i), 3), round(r.GetY(i), 3)] for i in range(r.GetPointCount())]


def outlines(poly, depth=0):
    """The polygon as outlines to draw, each a valid ring (GEOS IsValid) at the
    millimetre the file keeps. The overlays leave spikes narrower than that
    along shared borders; rounding folds such a spike over its own side, and
    GEOS then unties the crossing, keeping only the pieces that have area."""
    out = []
    for piece in without_holes(poly):
        pts = outline(piece)
        drawn = ring_geometry(pts)
        if drawn.IsValid():
            out.append(pts)
        elif depth < 4:
            for fixed in polygons(drawn.MakeValid()):
                out += outlines(fixed, depth + 1)
        else:
            raise RuntimeError("no valid outline near %r" % pts[0])
    return out


def main(path):
    # IsValid reports each fault it finds on stderr; outlines() mends them.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    # --- the property ---------------------------------------------------------
    perimeter = ring_geometry(blob(E0, N0, 900, 96, 0.09, 0.7))

    stream_a = meander(E0 - 1300, N0 - 350, math.radians(12), 2700, 6, 28, 260)  # crosses the farm
    stream_b = meander(E0 + 180, N0 + 620, math.radians(-95), 930, 6, 14, 150)  # rises inside it
    spring = stream_b[0]
    streams = line_geometry(stream_a).Union(line_geometry(stream_b))

    # APP: 30 m on both banks of streams under 10 m wide, 50 m around the spring.
    app = streams.Buffer(30, 16).Union(ogr.CreateGeometryFromWkt("POINT (%f %f)" % spring).Buffer(50, 16))
    app = app.Intersection(perimeter)

    riparian = line_geometry(stream_a[120:330]).Buffer(55, 12).Intersection(perimeter)
    north = ring_geometry(blob(E0 - 160, N0 + 430, 430, 72, 0.12, 1.9)).Intersection(perimeter)
    small = ring_geometry(blob(E0 + 560, N0 - 420, 150, 40, 0.15, 0.4)).Intersection(perimeter)
    pond = ring_geometry(blob(*stream_a[200], 38, 28, 0.2, 2.2))
    vegetation = [q for g in (north, riparian.Difference(pond), small) for p in polygons(g) for q in without_holes(p)]
    reserve = polygons(north.Buffer(-2, 8))

    crops = [ring_geometry(rect(E0 + 420, N0 + 80, 420, 260, math.radians(18))),
             ring_geometry(rect(E0 - 520, N0 - 520, 300, 210, math.radians(-8)))]
    eucalyptus = ring_geometry(rect(E0 + 640, N0 + 430, 210, 170, math.radians(30)))
    headquarters = ring_geometry(rect(E0 - 40, N0 - 330, 150, 110, math.radians(5)))
    eroded = ring_geometry(blob(E0 + 330, N0 - 640, 40, 24, 0.25, 0.1))
    road_axis = [(E0 - 40, N0 - 330), (E0 - 250, N0 - 520), (E0 - 420, N0 - 700), (E0 - 520, N0 - 1100)]
    road_axis2 = [(E0 - 40, N0 - 330), (E0 + 200, N0 - 120), (E0 + 420, N0 + 80)]
    road = line_geometry(road_axis).Union(line_geometry(road_axis2)).Buffer(3, 4).Intersection(perimeter)

    protected = ogr.Geometry(ogr.wkbMultiPolygon)
    for g in vegetation:
        protected.AddGeometry(g)
    protected = protected.UnionCascaded().Union(app)
    keep_clear = protected.Union(pond).Union(road)

    def use(g):
        return polygons(g.Intersection(perimeter).Difference(keep_clear))

    crop_parts = [p for g in crops for p in use(g)]
    eucalyptus_parts = use(eucalyptus)
    hq_parts = use(headquarters)
    eroded_parts = use(eroded)
    taken = keep_clear
    for p in crop_parts + eucalyptus_parts + hq_parts + eroded_parts:
        taken = taken.Union(p)
    pasture = [q for p in polygons(perimeter.Difference(taken)) for q in without_holes(p)]
    # Paddocks: the pasture as fenced, cut along two fence lines.
    paddocks = []
    for p in pasture:
        for a, b in ((-1e9, E0 - 250), (E0 - 250, E0 + 300), (E0 + 300, 1e9)):
            band = ring_geometry([(max(a, E0 - 5000), N0 - 5000), (min(b, E0 + 5000), N0 - 5000),
                                  (min(b, E0 + 5000), N0 + 5000), (max(a, E0 - 5000), N0 + 5000)])
            paddocks += [q for q in polygons(p.Intersection(band)) if q.GetArea() > 200]
    buildings = [rect(E0 - 80, N0 - 350, 24, 12, math.radians(5)), rect(E0 - 20, N0 - 300, 40, 18, math.radians(5)),
                 rect(E0 + 10, N0 - 360, 12, 9, math.radians(5)), rect(E0 - 60, N0 - 290, 16, 10, math.radians(5))]

    # --- the drawing -------------------------------------------------------------
    layers = [
        ("Perimetro", "#e53935"), ("Vegetação Nativa", "#1b5e20"), ("Reserva Legal", "#7cb342"),
        ("APP", "#43a047"), ("APP com Vegetação", "#00897b"), ("APP sem Vegetação", "#ef6c00"),
        ("Área Agricultável", "#f9a825"), ("Pasto", "#c0a35a"), ("Vegetação Exótica", "#ab47bc"),
        ("Área Construída", "#90a4ae"), ("Área Inutilizada", "#8d6e63"), ("Corpos D\u2019Água", "#1e88e5"),
        ("Hidrografia", "#1e88e5"), ("Estradas", "#ffb300"), ("Edificações", "#eceff1"),
        ("Marcos", "#ff5252"), ("Textos", "#ffffff"), ("Cercas", "#a1887f"),
    ]
    entities = []

    def put(layer, pts):
        entities.append({"layer": layer, "points": pts})

    def put_all(layer, polys):
        for p in polys:
            for pts in outlines(p):
                put(layer, pts)

    put_all("Perimetro", [perimeter])
    put_all("Vegetação Nativa", vegetation)
    put_all("Reserva Legal", reserve)
    put_all("APP", polygons(app))
    put_all("Área Agricultável", crop_parts)
    put_all("Pasto", paddocks)
    put_all("Vegetação Exótica", eucalyptus_parts)
    put_all("Área Construída", hq_parts)
    put_all("Área Inutilizada", eroded_parts)
    put_all("Corpos D\u2019Água", [pond])
    for s in (stream_a, stream_b):
        put("Hidrografia", [[round(x, 3), round(y, 3)] for x, y in s])
    put_all("Estradas", polygons(road))
    put_all("Edificações", [ring_geometry(b) for b in buildings])
    for x in (E0 - 250, E0 + 300):
        fence = line_geometry([(x, N0 - 1200), (x, N0 + 1200)]).Intersection(perimeter.Difference(protected))
        for i in range(fence.GetGeometryCount() if fence.GetGeometryCount() else 1):
            part = fence.GetGeometryRef(i) if fence.GetGeometryCount() else fence
            pts = [[round(part.GetX(k), 3), round(part.GetY(k), 3)] for k in range(part.GetPointCount())]
            if len(pts) >= 2:
                put("Cercas", pts)

    ring = perimeter.GetGeometryRef(0)
    markers = []
    for k, i in enumerate(range(0, ring.GetPointCount() - 1, 8)):
        markers.append({"name": "M-%02d" % (k + 1), "position": [round(ring.GetX(i), 3), round(ring.GetY(i), 3)],
                        "z": round(612 + 40 * math.sin(i / 9.0), 2), "layer": "Marcos", "color": "#ffff5252",
                        "symbolScale": 1.0, "labelScale": 1.0, "showName": True, "showZ": False})

    def label(text, g, height=14.0):
        c = g.Centroid()
        return {"text": text, "position": [round(c.GetX(), 3), round(c.GetY(), 3)], "height": height, "angle": 0.0,
                "layer": "Textos", "color": "#ffffffff", "alignH": 1, "alignV": 2}

    texts = [label("FAZENDA SANTA HELENA", perimeter, 24.0), label("Reserva Legal", reserve[0]),
             label("Sede", headquarters, 10.0), label("Açude", pond, 8.0),
             label("Eucalipto", eucalyptus), label("Milho", crops[0]), label("Feijão", crops[1])]

    drawn_ha = perimeter.GetArea() / 10000.0
    document_ha = round(drawn_ha * 1.0016, 4)
    document_text = ("%.4f" % document_ha).replace(".", ",")
    hint = "%s ha da matrícula nº 12.345 do CRI de Jacareí" % document_text

    utm = osr.SpatialReference()
    utm.ImportFromEPSG(31983)
    geo = osr.SpatialReference()
    geo.ImportFromEPSG(4674)
    geo.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    lon, lat, _ = osr.CoordinateTransformation(utm, geo).TransformPoint(E0, N0)

    drawing = {
        "format": "zavrida-standin-drawing",
        "version": 1,
        "utmZone": ZONE,
        "currentLayer": "Perimetro",
        "layers": [{"name": n, "color": c, "on": True} for n, c in layers],
        "entities": entities,
        "store": {},
        "tables": [],
        "texts": texts,
        "points": markers,
        "areaHints": [hint],
        # The block's fields under the keys the module reads and writes ("imovel",
        # "matricula", "municipioComarca", "estado", "bioma").
        "identificationBlock": {
            "imovel": "Fazenda Santa Helena",
            "proprietario": "Antônio Carlos Ribeiro",
            "municipioComarca": "Santa Branca",
            "estado": "SP",
            "matricula": "12.345 — CRI de Jacareí",
            "areaHa": document_text,
            "coordenadas": "%.5f, %.5f (sede aprox.)" % (lat, lon),
            "sistema": "SIRGAS 2000 / UTM 23S",
            "bioma": "",
            "responsavelTecnico": "Eng. Agrim. Marina Lopes",
        },
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(drawing, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print("%s: %d objects, %.4f ha drawn, zone %d, centre %.5f %.5f" % (path, len(entities), drawn_ha, ZONE, lat, lon))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fazenda-santa-helena.json")
