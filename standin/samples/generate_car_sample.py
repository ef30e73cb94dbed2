#!/usr/bin/python3
"""Writes the registry archive (.car) of the sample property from its drawing.

The themes a surveyor's registry file holds for Fazenda Santa Helena, taken from
the stand-in's sample drawing (fazenda-santa-helena.json, SIRGAS 2000 / UTM 23S)
and projected to longitude and latitude by PROJ: the perimeter, the native
vegetation (its pieces united again, so the farm pond is a hole in it), the
Reserva Legal, the APP, the consolidated area (pasture, crops, eucalyptus and
headquarters united, with its holes), the pond, the two streams and the spring.
The archive holds a metadata entry first and then the main document, named for
the property's registration code as the registry names it. Each polygon theme
states its area in hectares, measured by GEOS in UTM.

Deterministic: the same bytes on every run. Run it with Debian's interpreter:

    /usr/bin/python3 standin/samples/generate_car_sample.py \\
        standin/samples/fazenda-santa-helena.json standin/samples/fazenda-santa-helena.car
"""
import json
import sys
import zipfile

from osgeo import ogr, osr

ogr.UseExceptions()
osr.UseExceptions()

# Santa Branca (SP), the property's municipality in the identification block.
MUNICIPIO = 3546405
CODIGO = "SP-%d-4F1B2C9E8D7A4E3B9C1D2E3F4A5B6C7D" % MUNICIPIO
STAMP = (2026, 3, 2, 14, 5, 0)


def polygon_of(points):
    r = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in points:
        r.AddPoint_2D(x, y)
    r.CloseRings()
    g = ogr.Geometry(ogr.wkbPolygon)
    g.AddGeometry(r)
    return g


def union(polygons):
    """The polygons united. The drawing's vertices are rounded to the millimetre, so neighbours
    that GEOS cannot unite as they are are grown by 5 mm before and shrunk after, closing the
    hairline gaps between them."""
    m = ogr.Geometry(ogr.wkbMultiPolygon)
    for p in polygons:
        m.AddGeometry(p)
    try:
        return m.UnionCascaded()
    except RuntimeError:
        pass
    m = ogr.Geometry(ogr.wkbMultiPolygon)
    for p in polygons:
        grown = p.Buffer(0.005, 2)
        parts = [grown] if grown.GetGeometryType() == ogr.wkbPolygon else \
            [grown.GetGeometryRef(i) for i in range(grown.GetGeometryCount())]
        for q in parts:
            m.AddGeometry(q)
    return m.UnionCascaded().Buffer(-0.005, 2)


def main(drawing_path, out_path):
    drawing = json.load(open(drawing_path, encoding="utf-8"))
    by_layer = {}
    for e in drawing["entities"]:
        by_layer.setdefault(e["layer"], []).append(e["points"])

    def polys(layer):
        return [polygon_of(p) for p in by_layer.get(layer, [])]

    utm = osr.SpatialReference()
    utm.ImportFromEPSG(31960 + drawing["utmZone"])
    geo = osr.SpatialReference()
    geo.ImportFromEPSG(4674)
    geo.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_degrees = osr.CoordinateTransformation(utm, geo)

    def geojson(g):
        d = g.Clone()
        d.Transform(to_degrees)
        out = json.loads(d.ExportToJson(["COORDINATE_PRECISION=9"]))
        return {"type": out["type"], "coordinates": out["coordinates"]}

    features = []

    def polygon_theme(tipo, g):
        features.append({"tipo": tipo, "area": round(g.GetArea() / 10000.0, 4), "geoJson": geojson(g)})

    perimeter = polys("Perimetro")[0]
    polygon_theme("AREA_IMOVEL", perimeter)
    polygon_theme("VEGETACAO_NATIVA", union(polys("Vegetação Nativa")))
    polygon_theme("ARL_PROPOSTA", union(polys("Reserva Legal")))
    polygon_theme("APP_TOTAL", union(polys("APP")))
    consolidated = union(polys("Pasto") + polys("Área Agricultável") + polys("Vegetação Exótica")
                         + polys("Área Construída"))
    polygon_theme("AREA_CONSOLIDADA", consolidated)
    polygon_theme("RESERVATORIO_ARTIFICIAL", union(polys("Corpos D\u2019Água")))

    streams = ogr.Geometry(ogr.wkbMultiLineString)
    for line in by_layer["Hidrografia"]:
        g = ogr.Geometry(ogr.wkbLineString)
        for x, y in line:
            g.AddPoint_2D(x, y)
        streams.AddGeometry(g)
    features.append({"tipo": "RIO_ATE_10_METROS", "area": 0, "geoJson": geojson(streams)})
    # The second stream rises inside the property: its first vertex is the spring.
    spring = ogr.Geometry(ogr.wkbPoint)
    spring.AddPoint_2D(*by_layer["Hidrografia"][1][0])
    features.append({"tipo": "NASCENTE_OLHO_DAGUA", "area": 0, "geoJson": geojson(spring)})

    block = drawing.get("identificationBlock", {})
    document = {
        "imovel": {"nome": block.get("Imóvel", "Fazenda Santa Helena"), "codigoMunicipio": MUNICIPIO,
                   "codigoImovel": CODIGO},
        "geo": features,
    }
    metadata = {"versaoModulo": "3.2.1", "geradoEm": "2026-03-02T14:05:00-03:00", "geo": []}

    with zipfile.ZipFile(out_path, "w") as z:
        for name, data in (("metadados.json", metadata), (CODIGO + ".json", document)):
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, json.dumps(data, ensure_ascii=False, sort_keys=True).encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
