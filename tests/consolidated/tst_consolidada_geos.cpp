// The consolidated-area engine against GEOS called directly, on seeded layouts at UTM
// magnitudes: a wobbly perimeter (sometimes two overlapping), rings taken away that overlap each
// other and cross the boundary, and lines of several widths, some crossing the property, some
// ending inside it, some turning. GEOS unites, buffers (flat ends, round joins) and subtracts in
// absolute coordinates; the engine's pieces must have the same areas, and the piece under a
// point inside each GEOS polygon must be the one of its area. Strips of lines whose end segments
// are shorter than the strip's half width are held against the stroke's own pieces united by
// GEOS, which its flat-capped buffer falls short of. Then the window on the sample
// property with a damaged vertex added: it must drop it, as every command reads the drawing, and
// show GEOS's figure for the undamaged drawing with the warning.
#include "consolidated/Consolidada.h"
#include "RealisticProperty.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "StrokeOracle.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"
#include "formats/Geometria.h"

#include <geos_c.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using Consolidada::Linha;
using Consolidada::Pedaco;
using Consolidada::Ring;

namespace {

constexpr double E0 = RealisticProperty::kCentreE;
constexpr double N0 = RealisticProperty::kCentreN;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRelative = 1e-6;  // of the property's consolidated area
// Pieces and holes smaller than this are compared in the total only: slivers where two edges
// nearly meet are where the engine's cleaning and a plain overlay may differ.
constexpr double kCompared = 10.0;

struct Layout {
    QVector<Ring> perimetro;
    QVector<Ring> tirar;
    QVector<Linha> linhas;
};

Layout layout(std::uint64_t seed)
{
    RealisticProperty::detail::Lcg rng{seed};
    Layout l;
    l.perimetro << RealisticProperty::blob(E0, N0, 800, 400, rng.between(0, 6), 0.1);
    if (seed % 2 == 0)
        l.perimetro << RealisticProperty::blob(E0 + 700, N0 + 200, 400, 160, rng.between(0, 6), 0.15);
    for (int i = 0; i < 7; ++i) {
        const double a = rng.between(0, 2 * kPi), d = rng.between(0, 950);
        l.tirar << RealisticProperty::blob(E0 + d * std::cos(a), N0 + d * std::sin(a), rng.between(40, 200),
                                           int(rng.between(40, 160)), rng.between(0, 6), 0.12);
    }
    // The first line crosses the whole property from west to east, so it is always cut.
    const double widths[] = {2, 5, 10, 30};
    for (int i = 0; i < 6; ++i) {
        Ring pontos;
        double x = E0 + rng.between(-1100, 1100), y = N0 + rng.between(-1100, 1100);
        double heading = rng.between(0, 2 * kPi);
        if (i == 0) {
            x = E0 - 1200;
            y = N0 + rng.between(-300, 300);
            heading = rng.between(-0.2, 0.2);
        }
        const int n = i == 0 ? 40 : int(rng.between(3, 30));
        for (int k = 0; k < n; ++k) {
            pontos << QPointF(x, y);
            heading = i == 0 ? rng.between(-0.4, 0.4) : heading + rng.between(-0.6, 0.6);
            const double step = rng.between(20, 120);
            x += step * std::cos(heading);
            y += step * std::sin(heading);
        }
        l.linhas << Linha{pontos, widths[i % 4]};
    }
    return l;
}

// Areas of GEOS's pieces and of their holes, and a point inside each piece.
struct Reference {
    double total = 0;
    QVector<double> pieces;
    QVector<QPointF> inside;
    int holes = 0;
};

class Geos {
public:
    Geos()
        : h_(GEOS_init_r())
    {
    }
    ~Geos() { GEOS_finish_r(h_); }

    GEOSGeometry* coords(const Ring& r, bool closed)
    {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h_, unsigned(r.size() + (closed ? 1 : 0)), 2);
        for (int i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h_, s, unsigned(i), r[i].x(), r[i].y());
        if (closed)
            GEOSCoordSeq_setXY_r(h_, s, unsigned(r.size()), r[0].x(), r[0].y());
        return closed ? GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, s), nullptr, 0)
                      : GEOSGeom_createLineString_r(h_, s);
    }

    // The blobs are closed by repeating the first point; the ring is built without it.
    GEOSGeometry* polygon(Ring r)
    {
        if (r.first() == r.last())
            r.removeLast();
        return coords(r, true);
    }

    GEOSGeometry* unionOf(std::vector<GEOSGeometry*> parts)
    {
        GEOSGeometry* all = GEOSGeom_createCollection_r(h_, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h_, all);
        GEOSGeom_destroy_r(h_, all);
        return u;
    }

    Reference consolidated(const Layout& l)
    {
        std::vector<GEOSGeometry*> a, b;
        for (const Ring& r : l.perimetro)
            a.push_back(polygon(r));
        for (const Ring& r : l.tirar)
            b.push_back(polygon(r));
        for (const Linha& linha : l.linhas) {
            GEOSGeometry* line = coords(linha.pontos, false);
            b.push_back(GEOSBufferWithStyle_r(h_, line, linha.largura / 2, 8, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_ROUND, 5));
            GEOSGeom_destroy_r(h_, line);
        }
        GEOSGeometry* ua = unionOf(a);
        GEOSGeometry* ub = unionOf(b);
        GEOSGeometry* diff = GEOSDifference_r(h_, ua, ub);
        Reference ref;
        GEOSArea_r(h_, diff, &ref.total);
        for (int i = 0; i < GEOSGetNumGeometries_r(h_, diff); ++i) {
            const GEOSGeometry* g = GEOSGetGeometryN_r(h_, diff, i);
            double area = 0;
            GEOSArea_r(h_, g, &area);
            if (area <= kCompared)
                continue;
            ref.pieces << area;
            GEOSGeometry* p = GEOSPointOnSurface_r(h_, g);
            double x = 0, y = 0;
            GEOSGeomGetX_r(h_, p, &x);
            GEOSGeomGetY_r(h_, p, &y);
            ref.inside << QPointF(x, y);
            GEOSGeom_destroy_r(h_, p);
            for (int k = 0; k < GEOSGetNumInteriorRings_r(h_, g); ++k) {
                GEOSGeometry* hole = GEOSGeom_createPolygon_r(
                    h_, GEOSGeom_clone_r(h_, GEOSGetInteriorRingN_r(h_, g, k)), nullptr, 0);
                double holeArea = 0;
                GEOSArea_r(h_, hole, &holeArea);
                ref.holes += holeArea > kCompared;
                GEOSGeom_destroy_r(h_, hole);
            }
        }
        GEOSGeom_destroy_r(h_, diff);
        GEOSGeom_destroy_r(h_, ua);
        GEOSGeom_destroy_r(h_, ub);
        return ref;
    }

    // The stroke of an open line, flat ends and round joins, by its own rule (StrokeOracle).
    double stroke(const Ring& pontos, double largura) { return StrokeOracle::area(h_, pontos, largura / 2); }

private:
    GEOSContextHandle_t h_;
};

// The drawing with one vertex put into the object `objeto` of `camada` at `posicao` (from its
// start), every object else as it was.
std::unique_ptr<Standin::Desenho> comVertice(const Standin::Desenho& d, const QString& camada, int objeto,
                                             int posicao, const QPointF& vertice)
{
    auto copia = std::make_unique<Standin::Desenho>();
    for (const Standin::Layer& l : d.layers())
        copia->putLayer(l.name, l.color, l.on);
    int n = 0;
    for (const Standin::Entity& e : d.entities()) {
        ZavriRing pontos = e.points;
        if (e.layer == camada && n++ == objeto)
            pontos.insert(posicao, vertice);
        copia->putEntity(e.layer, pontos);
    }
    return copia;
}

const QString kAvisoUm =
    QStringLiteral("⚠ 1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)");

// The engine drops a vertex within 5 mm of the one before it, as the drawing's own rounding, so
// a piece of a few hundred square metres may move by a thousandth of one: areas are compared
// relative to the whole consolidated area.
bool near(double a, double b, double whole)
{
    return std::abs(a - b) <= kRelative * whole;
}

}  // namespace

class TestConsolidadaGeos : public QObject {
    Q_OBJECT

private slots:
    void againstGeos_data()
    {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed : {11u, 12u, 23u, 24u, 35u, 36u, 47u, 48u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void againstGeos()
    {
        QFETCH(quint64, seed);
        const Layout l = layout(seed);
        QString erro;
        const QVector<Pedaco> out = Consolidada::calcular(l.perimetro, l.tirar, l.linhas, 0, &erro);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        Geos geos;
        Reference ref = geos.consolidated(l);
        QVERIFY(ref.pieces.size() > 1);  // the layout really cuts the property

        double total = 0;
        QVector<double> mine;
        int holes = 0;
        for (const Pedaco& p : out) {
            total += p.area;
            if (p.area > kCompared)
                mine << p.area;
            for (int k = 1; k < p.aneis.size(); ++k)
                holes += Geometria::area(p.aneis[k]) > kCompared;
        }
        QVERIFY2(near(total, ref.total, ref.total), qPrintable(QStringLiteral("%1 against %2").arg(total, 0, 'f', 4)
                                                        .arg(ref.total, 0, 'f', 4)));
        QCOMPARE(holes, ref.holes);
        QCOMPARE(mine.size(), ref.pieces.size());
        QVector<double> sorted = ref.pieces;
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        for (int i = 0; i < mine.size(); ++i)
            QVERIFY2(near(mine[i], sorted[i], ref.total),
                     qPrintable(QStringLiteral("piece %1: %2 against %3").arg(i).arg(mine[i], 0, 'f', 4)
                                    .arg(sorted[i], 0, 'f', 4)));
        for (int i = 0; i < ref.pieces.size(); ++i) {
            const int k = Consolidada::pedacoNoPonto(out, ref.inside[i]);
            QVERIFY(k >= 0);
            QVERIFY2(near(out[k].area, ref.pieces[i], ref.total), qPrintable(QStringLiteral("piece under %1").arg(i)));
        }
    }

    // Lines whose strips run over themselves, which the engine buffers in runs: the union of the
    // runs must be GEOS's strip of the whole line, joins included.
    void dobras_data()
    {
        QTest::addColumn<Ring>("pontos");
        QTest::addColumn<double>("largura");
        QTest::addColumn<double>("relativa");  // of the strip's area
        // The engine's cleaning (points within 2 mm of a straight line) takes a few mm² off the
        // outline of a zigzag's tips, 1 cm apart.
        Ring zigzag;
        for (int i = 0; i < 160; ++i)
            zigzag << QPointF(E0 + i * 0.01, N0 + (i % 2) * 3.0);
        QTest::newRow("zigzag of 1 cm steps, 3 m teeth") << zigzag << 2.0 << 5e-4;
        Ring vaiVolta;
        for (int i = 0; i < 40; ++i)
            vaiVolta << QPointF(E0 + (i % 2 ? 60.0 : 0.0) + i * 0.5, N0 + 5.0 * std::sin(i * 0.7));
        QTest::newRow("back and forth, sharp turns") << vaiVolta << 7.0 << 1e-6;
        Ring espiral;
        for (int i = 0; i < 400; ++i)
            espiral << QPointF(E0 + (5 + i * 0.1) * std::cos(i * 0.3), N0 + (5 + i * 0.1) * std::sin(i * 0.3));
        QTest::newRow("spiral") << espiral << 3.0 << 1e-6;
    }

    void dobras()
    {
        QFETCH(Ring, pontos);
        QFETCH(double, largura);
        QFETCH(double, relativa);
        Layout l;
        l.perimetro << Ring{{E0 - 200, N0 - 200}, {E0 + 200, N0 - 200}, {E0 + 200, N0 + 200}, {E0 - 200, N0 + 200}};
        l.linhas << Linha{pontos, largura};
        Geos geos;
        const Reference ref = geos.consolidated(l);
        QString erro;
        double total = 0;
        for (const Pedaco& p : Consolidada::calcular(l.perimetro, {}, l.linhas, 0, &erro))
            total += p.area;
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // Compared on the strip's own area, which is what the runs build.
        const double faixa = 400.0 * 400.0 - ref.total;
        QVERIFY2(std::abs((400.0 * 400.0 - total) - faixa) <= relativa * faixa,
                 qPrintable(QStringLiteral("strip %1 m² against GEOS %2 m²").arg(400.0 * 400.0 - total, 0, 'f', 6)
                                .arg(faixa, 0, 'f', 6)));
    }

    // Strips whose end segments are shorter than the half width and follow a turn, where the
    // segments before them reach past the flat end: the strip is the stroke all the same. The
    // line is in metres from (E0, N0), inside a square perimeter of 2 km.
    void pontasCurtas_data()
    {
        QTest::addColumn<Ring>("pontos");
        QTest::addColumn<double>("largura");
        const auto turning = [](const QVector<double>& lengths, const QVector<double>& turns) {
            Ring r{QPointF(E0 - 300, N0)};
            double heading = 0;
            for (int i = 0; i < lengths.size(); ++i) {
                heading += turns[i];
                r << r.last() + lengths[i] * QPointF(std::cos(heading), std::sin(heading));
            }
            return r;
        };
        QTest::newRow("last segment of 3 m after a left turn of 1 rad")
            << turning({100, 3}, {0, 1.0}) << 20.0;
        QTest::newRow("last segment of 3 m after a right turn of 2 rad")
            << turning({100, 3}, {0, -2.0}) << 20.0;
        QTest::newRow("first segment of 2 m before a turn of 1.5 rad")
            << turning({2, 120, 80}, {0.3, 1.5, -0.4}) << 30.0;
        QTest::newRow("short segments at both ends, 5 m strip")
            << turning({1, 60, 1.5}, {0, 2.5, -2.2}) << 5.0;
        QTest::newRow("last segment of 1 m after a hairpin of 3 rad")
            << turning({100, 1}, {0, 3.0}) << 20.0;
        QTest::newRow("end segments longer than the strip is wide")
            << turning({30, 100, 30}, {0, 1.0, 2.0}) << 20.0;
        // 300 segments: the line is cut into runs of 256, sharing the segment from vertex 255 to
        // 256, which is 3 m long between turns of 1 rad left and 1.5 rad right; then the same
        // line ending in a segment of 2 m after a turn of 2 rad.
        QVector<double> lengths(300, 2.0), turns(300, 0.0);
        lengths[255] = 3;
        turns[255] = 1.0;
        turns[256] = -1.5;
        QTest::newRow("a line cut into runs at a 3 m segment") << turning(lengths, turns) << 20.0;
        lengths << 2;
        turns << 2.0;
        QTest::newRow("a line cut into runs ending in a 2 m segment") << turning(lengths, turns) << 20.0;
        // Its first two segments, 4.6 m and 1.4 m round a turn of 1.6 rad, lie under a stretch of
        // the line that folds back over its start, 15 m along it.
        Ring dobra;
        for (const QPointF& p : {QPointF(748.667377419, 669.700530875), QPointF(751.524548004, 666.094349690),
                                 QPointF(752.560987782, 667.002011613), QPointF(752.807608605, 665.577404869),
                                 QPointF(752.134525838, 664.675603485), QPointF(751.550188428, 664.428991891),
                                 QPointF(748.129927629, 668.685382779), QPointF(747.810475490, 668.613529033),
                                 QPointF(747.639735376, 668.263706441)})
            dobra << QPointF(E0, N0) + p;
        QTest::newRow("a line folding back over its short first segments") << dobra << 13.556;
        // A watercourse drawn back and forth in 2 m strokes turning back by 179.7 degrees, under
        // a 400 m strip: the inner sides of such a turn never meet on segments that short, and
        // GEOS's outline left out the whole fill of one joint, a half disc of 200 m.
        Ring zigzag;
        for (const QPointF& p : {QPointF(0, 0), QPointF(0.38317065110, 1.99565139880), QPointF(0.03457333887, 0.15241258000),
                                 QPointF(0.42751302366, 2.19904124120)})
            zigzag << QPointF(E0, N0) + p;
        QTest::newRow("a zigzag of 2 m turning back by 179.7 degrees, 400 m strip") << zigzag << 406.75806086759241;
    }

    void pontasCurtas()
    {
        QFETCH(Ring, pontos);
        QFETCH(double, largura);
        Layout l;
        l.perimetro << Ring{{E0 - 1000, N0 - 1000}, {E0 + 1000, N0 - 1000}, {E0 + 1000, N0 + 1000}, {E0 - 1000, N0 + 1000}};
        l.linhas << Linha{pontos, largura};
        Geos geos;
        const double oracle = geos.stroke(pontos, largura);
        QString erro;
        double total = 0;
        for (const Pedaco& p : Consolidada::calcular(l.perimetro, {}, l.linhas, 0, &erro))
            total += p.area;
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        const double faixa = 2000.0 * 2000.0 - total;
        QVERIFY2(std::abs(faixa - oracle) <= 1e-6 * oracle,
                 qPrintable(QStringLiteral("strip %1 m² against the stroke's %2 m²").arg(faixa, 0, 'f', 4)
                                .arg(oracle, 0, 'f', 4)));
    }

    void amostraDanificada_data()
    {
        QTest::addColumn<QString>("camada");
        QTest::addColumn<int>("posicao");
        QTest::addColumn<QPointF>("vertice");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("undamaged") << QString() << 0 << QPointF();
        QTest::newRow("a ring taken away reaching 1e307")
            << QStringLiteral("Vegetação Nativa") << 2 << QPointF(1e307, N0);
        QTest::newRow("a ring taken away reaching -1e308")
            << QStringLiteral("Corpos D’Água") << 1 << QPointF(E0, -1e308);
        QTest::newRow("a stream line reaching 1e308") << QStringLiteral("Hidrografia") << 1 << QPointF(1e308, 1e308);
        QTest::newRow("the perimeter starting at NaN") << QStringLiteral("Perimetro") << 0 << QPointF(nan, nan);
    }

    void amostraDanificada()
    {
        QFETCH(QString, camada);
        QFETCH(int, posicao);
        QFETCH(QPointF, vertice);
        Standin::SettingsFolder settings;
        Standin::Desenho amostra;
        QString erro;
        QVERIFY2(amostra.load(TestTools::sourcePath("standin/samples/fazenda-santa-helena.json"), &erro),
                 qPrintable(erro));
        Standin::Host host;
        host.openDrawing(camada.isEmpty() ? comVertice(amostra, {}, -1, 0, {}) : comVertice(amostra, camada, 0, posicao, vertice));
        verdantiAreaConsolidada(&host);
        auto* janela = host.mainWindow()->findChild<QDialog*>(QStringLiteral("verdantiConsolidadaDialog"));
        QVERIFY(janela);
        auto* perimetro = janela->findChild<QComboBox*>(QStringLiteral("consolidadaPerimetro"));
        auto* tabela = janela->findChild<QTableWidget*>(QStringLiteral("consolidadaCamadas"));
        auto* info = janela->findChild<QLabel*>(QStringLiteral("consolidadaInfo"));
        QCOMPARE(perimetro->currentText(), QStringLiteral("Perimetro"));
        janela->findChild<QRadioButton*>(QStringLiteral("consolidadaTodos"))->setChecked(true);
        janela->findChild<QPushButton*>(QStringLiteral("consolidadaPrevia"))->click();

        // GEOS on the undamaged drawing, with the layers and widths the window offered.
        QHash<QString, double> larguras;
        for (int r = 0; r < tabela->rowCount(); ++r)
            if (tabela->item(r, 0)->checkState() == Qt::Checked)
                larguras.insert(tabela->item(r, 0)->text(),
                                qobject_cast<QDoubleSpinBox*>(tabela->cellWidget(r, 2))->value());
        QVERIFY(larguras.value(QStringLiteral("Hidrografia")) > 0);
        Layout l;
        for (const Standin::Entity& e : amostra.entities()) {
            const bool fechado = Consolidada::fechado(e.points);
            if (e.layer == perimetro->currentText() && fechado)
                l.perimetro << e.points;
            else if (larguras.contains(e.layer) && fechado)
                l.tirar << e.points;
            else if (larguras.value(e.layer) > 0 && !fechado)
                l.linhas << Linha{e.points, larguras.value(e.layer)};
        }
        Geos geos;
        const Reference ref = geos.consolidated(l);
        // The window's default minimum piece is 100 m².
        int pecas = 0;
        double total = 0;
        for (double a : ref.pieces)
            if (a >= 100) {
                ++pecas;
                total += a;
            }

        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^<b>(\\d+) pedaço\\(s\\) · ([\\d.]+,\\d{4}) ha</b>")).match(info->text());
        QVERIFY2(m.hasMatch(), qPrintable(info->text()));
        QCOMPARE(m.captured(1).toInt(), pecas);
        const double hectares = QString(m.captured(2)).remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        QVERIFY2(std::abs(hectares - total / 10000) <= 2e-4,
                 qPrintable(QStringLiteral("%1 ha against GEOS %2 ha").arg(hectares, 0, 'f', 4).arg(total / 10000, 0, 'f', 4)));
        QVERIFY2(info->text().endsWith(kAvisoUm) == !camada.isEmpty(), qPrintable(info->text()));
        janela->close();
    }
};

QTEST_MAIN(TestConsolidadaGeos)
#include "tst_consolidada_geos.moc"
