// The consolidated-area engine against GEOS called directly, on seeded layouts at UTM
// magnitudes: a wobbly perimeter (sometimes two overlapping), rings taken away that overlap each
// other and cross the boundary, and lines of several widths, some crossing the property, some
// ending inside it, some turning. GEOS unites, buffers (flat ends, round joins) and subtracts in
// absolute coordinates; the engine's pieces must have the same areas, and the piece under a
// point inside each GEOS polygon must be the one of its area.
#include "Consolidada.h"
#include "RealisticProperty.h"

#include <geos_c.h>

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

private:
    GEOSContextHandle_t h_;
};

double ringArea(const Ring& r)
{
    double twice = 0;
    for (int i = 0; i + 1 < r.size(); ++i) {
        const QPointF a = r[i] - r[0], b = r[i + 1] - r[0];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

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
                holes += ringArea(p.aneis[k]) > kCompared;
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
};

QTEST_APPLESS_MAIN(TestConsolidadaGeos)
#include "tst_consolidada_geos.moc"
