#pragma once
// Shared by the suites of the biome window: maps written by GDAL, as the IBGE
// publishes them (zipped polygon shapefiles in SIRGAS 2000 degrees, a text
// column of names), around a property at real UTM magnitudes, and the window
// opened on a stand-in drawing.
//
// The maps are laid out against the central meridian of zone 23 (45° W),
// which the projection maps onto the straight line E = 500000: a biome that
// ends on that meridian cuts a square property exactly where the test says.
#include "biome/BiomaDialog.h"
#include "standin/DrawingBuilder.h"
#include "standin/SettingsFolder.h"
#include "formats/ShpExport.h"
#include "ShpFixture.h"
#include "standin/StandinHost.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace JanelaBioma {

constexpr int kFuso = 23;
constexpr double E0 = 500000.0;  // on the central meridian
constexpr double N0 = 7400000.0;

inline QPointF grau(double e, double n)
{
    return ShpExport::utmSouthToLonLat(QPointF(e, n), kFuso);
}

// A box in degrees whose east or west side lies on the central meridian: west = true covers
// everything from 0.05° west of it up to it, else from it to 0.05° east; 0.05° north and south of
// N0. Far larger than the interest rectangle of a small property, as a real map is.
inline QJsonArray meiaCaixa(bool oeste)
{
    const QPointF c = grau(E0, N0);
    const double x0 = oeste ? c.x() - 0.05 : c.x(), x1 = oeste ? c.x() : c.x() + 0.05;
    return QJsonArray{QJsonArray{QJsonArray{x0, c.y() - 0.05}, QJsonArray{x1, c.y() - 0.05},
                                 QJsonArray{x1, c.y() + 0.05}, QJsonArray{x0, c.y() + 0.05}}};
}

// A ring in degrees from UTM corners (lower-left corner, width, height in metres).
inline QJsonArray anelUtm(double e, double n, double w, double h)
{
    QJsonArray ring;
    for (const QPointF& p : {grau(e, n), grau(e + w, n), grau(e + w, n + h), grau(e, n + h)})
        ring.append(QJsonArray{p.x(), p.y()});
    return ring;
}

inline QJsonObject feicao(const QString& nome, const QJsonArray& aneis)
{
    return QJsonObject{{"nome", nome}, {"aneis", aneis}};
}

// Writes every map of the list with GDAL: {"arquivo": name in dir, "epsg": 4674 by default,
// "feicoes": [{"nome", "aneis": [[[x, y]...]...]}]}; names ending in .zip are zipped (deflated).
// Empty on success, else the oracle's complaint.
inline QString escreverMapas(const QString& dir, const QJsonArray& mapas)
{
    static const char* code = R"PY(
import json, os, sys, tempfile, zipfile
from osgeo import ogr, osr
out = sys.argv[1]
for m in json.load(sys.stdin):
    srs = osr.SpatialReference(); srs.ImportFromEPSG(m.get("epsg", 4674))
    tmp = tempfile.mkdtemp()
    name = m["arquivo"]
    base = os.path.splitext(os.path.basename(name))[0]
    folder = tmp if name.lower().endswith(".zip") else out
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(folder, base + ".shp"))
    layer = ds.CreateLayer(base, srs, ogr.wkbPolygon, options=["ENCODING=UTF-8"])
    field = ogr.FieldDefn("Bioma", ogr.OFTString); field.SetWidth(60); layer.CreateField(field)
    for f in m["feicoes"]:
        g = ogr.Geometry(ogr.wkbPolygon)
        for ring in f["aneis"]:
            r = ogr.Geometry(ogr.wkbLinearRing)
            for x, y in ring:
                r.AddPoint_2D(x, y)
            r.CloseRings(); g.AddGeometry(r)
        feat = ogr.Feature(layer.GetLayerDefn()); feat.SetField("Bioma", f["nome"]); feat.SetGeometry(g)
        layer.CreateFeature(feat)
    ds = None
    if folder == tmp:
        with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
            for e in sorted(os.listdir(tmp)):
                z.write(os.path.join(tmp, e), e)
)PY";
    const TestTools::ToolRun r = TestTools::runPython(QString::fromUtf8(code), {dir},
                                                      QJsonDocument(mapas).toJson(QJsonDocument::Compact));
    return r.ok() ? QString() : QString::fromUtf8(r.err);
}

// The two biomes of meiaCaixa written byte by byte, for suites that damage the bytes: Cerrado
// west of the central meridian in two parts (the half box and a small square far west of it,
// outside any interest rectangle), Mata Atlântica east of it; rings closed as GDAL writes them.
inline ShpFixture::Mapa doisBiomasShp()
{
    const QPointF c = grau(E0, N0);
    const auto caixa = [](double x0, double y0, double x1, double y1) {
        return QVector<QPointF>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    };
    ShpFixture::Mapa m;
    m.registros = {
        {QStringLiteral("Cerrado"),
         {caixa(c.x() - 0.05, c.y() - 0.05, c.x(), c.y() + 0.05), caixa(c.x() - 0.3, c.y(), c.x() - 0.29, c.y() + 0.01)}},
        {QStringLiteral("Mata Atlântica"), {caixa(c.x(), c.y() - 0.05, c.x() + 0.05, c.y() + 0.05)}}};
    return m;
}

// Where record k (from 0) of the map's ".shp" starts.
inline qsizetype inicioDoRegistro(const ShpFixture::Mapa& m, int k)
{
    qsizetype off = 100;
    for (int i = 0; i < k; ++i)
        off += 8 + ShpFixture::detail::conteudo(m.registros[i]).size();
    return off;
}

// A drawing of zone 23 with a square perimeter of the given side at (e, n), and an
// identification block unless told otherwise.
inline std::unique_ptr<Standin::Desenho> desenho(double e, double n, double lado, bool bloco = true)
{
    Standin::DrawingBuilder b;
    b.zone(kFuso).layer("Perimetro", Qt::red).layer("Hidrografia", QColor("#1e88e5"));
    if (lado > 0)
        b.rect("Perimetro", e, n, lado, lado);
    b.line("Hidrografia", {{e - 50, n - 50}, {e + lado + 50, n + lado + 50}});
    if (bloco)
        b.identificationBlock({{"imovel", "Fazenda Teste"}});
    return b.build();
}

inline void guardarArquivos(const QString& biomas, const QString& lei)
{
    QSettings s;
    if (biomas.isEmpty())
        s.remove("Verdanti/biomaArquivo");
    else
        s.setValue("Verdanti/biomaArquivo", biomas);
    if (lei.isEmpty())
        s.remove("Verdanti/biomaLeiArquivo");
    else
        s.setValue("Verdanti/biomaLeiArquivo", lei);
}

// Runs the command on the host's active drawing; the window it showed, or null.
inline BiomaDialog* abrir(Standin::Host& host)
{
    const int antes = host.shownDialogs().size();
    verdantiBiomaImovel(&host);
    const QVector<QDialog*> shown = host.shownDialogs();
    return shown.size() > antes ? qobject_cast<BiomaDialog*>(shown.last()) : nullptr;
}

// The labels of the file, law and perimeter rows, in that order.
inline QVector<QLabel*> rotulosDeLinha(QDialog* d)
{
    QVector<QLabel*> out;
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->objectName().isEmpty() && l->wordWrap() && l->minimumWidth() == 330)
            out << l;
    return out;
}

inline QStringList linhasDaTabela(QDialog* d)
{
    QStringList out;
    auto* t = d->findChild<QTableWidget*>("biomaTabela");
    for (int r = 0; t && r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("?"));
        out << cells.join(" | ");
    }
    return out;
}

// Lets deferred deletions of closed windows happen.
inline void assentar()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace JanelaBioma
