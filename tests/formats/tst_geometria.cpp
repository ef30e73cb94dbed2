// The polygon booleans on rings: areas against exact figures of rectangles and
// triangles at UTM magnitudes, the pieces and holes that come out and the form
// of every ring handed back, and the input a drawing really holds (rings that
// cross themselves, repeat points, lack the closing point or have too few points).
#include "formats/BoxTree.h"
#include "formats/Geometria.h"
#include "formats/ShpExport.h"
#include "Fan.h"
#include "GpsTrack.h"
#include "StrokeOracle.h"

#include <QtTest>
#include <geos_c.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using Geometria::Ring;
using Geometria::Rings;

Q_DECLARE_METATYPE(Geometria::Rings)
Q_DECLARE_METATYPE(std::vector<Geometria::Box>)

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// The sanitizers make GEOS's own checks of the large polygons' oracles some forty times slower:
// there the same shapes are built a quarter as wide, so each test function stays well within a
// minute. Their speed at full size is measured in bench/bench_keyhole.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif

Ring rect(double x, double y, double w, double h)
{
    return {{E0 + x, N0 + y}, {E0 + x + w, N0 + y}, {E0 + x + w, N0 + y + h}, {E0 + x, N0 + y + h}, {E0 + x, N0 + y}};
}

Ring pts(std::initializer_list<QPointF> local)
{
    Ring r;
    for (const QPointF& p : local)
        r << QPointF(E0 + p.x(), N0 + p.y());
    return r;
}

Ring gpsTrack(int fixes, unsigned long long seed) { return gpsTrack(QPointF(E0, N0), fixes, seed); }

// Twice the signed area, relative to the ring's first point so that UTM
// magnitudes cost no digits.
double signedArea(const Ring& ring)
{
    if (ring.isEmpty())
        return 0;
    const QPointF o = ring.first();
    double twice = 0;
    for (int i = 0; i + 1 < ring.size(); ++i) {
        const QPointF a = ring[i] - o, b = ring[i + 1] - o;
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return twice / 2;
}

struct Shape {
    double area = 0;
    int pieces = 0;
    int holes = 0;
    QString fault;  // empty when every ring has the promised form
};

// Exactly: QPointF's == takes points some micrometres apart at UTM magnitudes as one.
bool same(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }

// The result as the header promises it: closed rings of at least 4 points, no
// point repeated in a row, outer rings counter-clockwise, holes clockwise, the
// first ring an outer one.
Shape examine(const Rings& rings)
{
    Shape s;
    for (int i = 0; i < rings.size(); ++i) {
        const Ring& r = rings[i];
        if (r.size() < 4)
            s.fault = QStringLiteral("ring %1 has %2 points").arg(i).arg(r.size());
        else if (!same(r.first(), r.last()))
            s.fault = QStringLiteral("ring %1 is not closed").arg(i);
        for (int k = 0; k + 1 < r.size(); ++k)
            if (same(r[k], r[k + 1]))
                s.fault = QStringLiteral("ring %1 repeats point %2").arg(i).arg(k);
        const double a = signedArea(r);
        if (a > 0)
            ++s.pieces;
        else if (a < 0) {
            ++s.holes;
            if (s.pieces == 0)
                s.fault = QStringLiteral("a hole before any outer ring");
        } else
            s.fault = QStringLiteral("ring %1 encloses nothing").arg(i);
        s.area += a;
    }
    return s;
}

// The round-ended buffer of a line by its own rule, the union of its segments' own buffers (each
// a rectangle with a half circle at both ends, 8 segments a quarter), united one at a time by GEOS.
double capsulesArea(const Ring& line, double r)
{
    GEOSContextHandle_t h = GEOS_init_r();
    double area = 0;
    {
        StrokeOracle::InTurn all(h);
        for (int i = 0; i + 1 < line.size(); ++i) {
            const double xy[4] = {line[i].x() - line[0].x(), line[i].y() - line[0].y(), line[i + 1].x() - line[0].x(),
                                  line[i + 1].y() - line[0].y()};
            GEOSGeometry* segment = GEOSGeom_createLineString_r(h, GEOSCoordSeq_copyFromBuffer_r(h, xy, 2, 0, 0));
            all.add(GEOSBufferWithStyle_r(h, segment, r, 8, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5));
            GEOSGeom_destroy_r(h, segment);
        }
        area = all.area();
    }
    GEOS_finish_r(h);
    return area;
}

void compareArea(double actual, double expected)
{
    const double tolerance = expected == 0 ? 1e-9 : 1e-9 * std::abs(expected);
    if (std::abs(actual - expected) > tolerance)
        QFAIL(qPrintable(QStringLiteral("area %1, expected %2").arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

// A 10 x 10 grid of 37.3 m parcels, each drawn from its own corner as a
// surveyor's parcels are: shared sides agree only up to rounding.
Rings roundedGrid()
{
    Rings out;
    const double w = 37.3;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const double x = E0 + 0.1 * i + i * (w - 0.1), y = N0 + j * w;
            out << Ring{{x, y}, {x + w - 0.1 + 0.1, y}, {x + w, y + w}, {x, y + w}, {x, y}};
        }
    return out;
}

// Whether two edges of the ring cross at a point inside both (a cut walked there and back
// runs along itself, which is no crossing). Quadratic: for the small fixtures only.
QString crossing(const Ring& r)
{
    auto side = [](QPointF a, QPointF b, QPointF c) {
        const double t = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
        return t > 0 ? 1 : t < 0 ? -1 : 0;
    };
    const QPointF o = r.first();
    for (int i = 0; i + 1 < r.size(); ++i)
        for (int j = i + 1; j + 1 < r.size(); ++j) {
            const QPointF a = r[i] - o, b = r[i + 1] - o, c = r[j] - o, d = r[j + 1] - o;
            const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
            if (s1 * s2 < 0 && s3 * s4 < 0)
                return QStringLiteral("edges %1 and %2 cross").arg(i).arg(j);
        }
    return {};
}

Rings frameOfBars()
{
    return {rect(0, 0, 100, 10), rect(0, 90, 100, 10), rect(0, 0, 10, 100), rect(90, 0, 10, 100)};
}


// A polygon of many holes as the geometry helper hands pieces over: the outer ring
// counter-clockwise, then each hole clockwise.
Rings withHoles(const Ring& outer, const Rings& holes)
{
    Rings out{outer};
    for (Ring h : holes) {
        if (signedArea(h) > 0)
            std::reverse(h.begin(), h.end());
        out << h;
    }
    return out;
}

// A keyhole ring taken apart: its cuts (the sides it walks there and back) and the rings the
// other sides close into, the outer ring first.
struct Unkeyed {
    QVector<QPair<QPointF, QPointF>> cuts;
    Rings rings;
};

Unkeyed unkeyed(const Ring& keyhole)
{
    using Key = QPair<QPair<double, double>, QPair<double, double>>;
    auto key = [](QPointF a, QPointF b) { return Key{{a.x(), a.y()}, {b.x(), b.y()}}; };
    QHash<Key, int> sides;
    for (int i = 0; i + 1 < keyhole.size(); ++i)
        ++sides[key(keyhole[i], keyhole[i + 1])];
    Unkeyed u;
    QHash<QPair<double, double>, QPointF> next;
    for (int i = 0; i + 1 < keyhole.size(); ++i) {
        const QPointF a = keyhole[i], b = keyhole[i + 1];
        if (sides.contains(key(b, a))) {
            if (key(a, b) < key(b, a))
                u.cuts.append({a, b});
        } else {
            next.insert({a.x(), a.y()}, b);
        }
    }
    while (!next.isEmpty()) {
        Ring r{next.begin().value()};
        for (auto it = next.find({r.last().x(), r.last().y()}); it != next.end();
             it = next.find({r.last().x(), r.last().y()})) {
            r.append(it.value());
            next.erase(it);
        }
        if (signedArea(r) > 0)
            u.rings.prepend(r);
        else
            u.rings.append(r);
    }
    return u;
}

// GEOS, on its own terms, for the keyhole rings of large polygons.
class Geos {
public:
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    using Geom = std::unique_ptr<GEOSGeometry, std::function<void(GEOSGeometry*)>>;

    // Outer rings each followed by their holes, as one (multi)polygon.
    Geom polygons(const Rings& rings) const
    {
        std::vector<GEOSGeometry*> parts;
        for (int i = 0; i < rings.size();) {
            GEOSGeometry* shell = linearRing(rings[i]);
            std::vector<GEOSGeometry*> holes;
            int j = i + 1;
            for (; j < rings.size() && signedArea(rings[j]) < 0; ++j)
                holes.push_back(linearRing(rings[j]));
            parts.push_back(GEOSGeom_createPolygon_r(h_, shell, holes.data(), unsigned(holes.size())));
            i = j;
        }
        return own(GEOSGeom_createCollection_r(h_, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size())));
    }

    // The segments as lines, one line each.
    Geom lines(const QVector<QPair<QPointF, QPointF>>& segments) const
    {
        std::vector<GEOSGeometry*> parts;
        for (const auto& sg : segments) {
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, 2, 2);
            GEOSCoordSeq_setXY_r(h_, seq, 0, sg.first.x(), sg.first.y());
            GEOSCoordSeq_setXY_r(h_, seq, 1, sg.second.x(), sg.second.y());
            parts.push_back(GEOSGeom_createLineString_r(h_, seq));
        }
        return own(GEOSGeom_createCollection_r(h_, GEOS_MULTILINESTRING, parts.data(), unsigned(parts.size())));
    }

    // The sides of the lines once GEOS has split them wherever they cross or touch inside.
    int nodedSides(const GEOSGeometry* lines) const
    {
        const Geom noded = own(GEOSNode_r(h_, lines));
        int n = 0;
        for (int i = 0; noded && i < GEOSGetNumGeometries_r(h_, noded.get()); ++i)
            n += GEOSGeomGetNumPoints_r(h_, GEOSGetGeometryN_r(h_, noded.get(), i)) - 1;
        return n;
    }


    int holes(const GEOSGeometry* g) const
    {
        int n = 0;
        for (int i = 0; i < GEOSGetNumGeometries_r(h_, g); ++i)
            n += GEOSGetNumInteriorRings_r(h_, GEOSGetGeometryN_r(h_, g, i));
        return n;
    }

    QString invalidity(const GEOSGeometry* g) const
    {
        if (GEOSisValid_r(h_, g) == 1)
            return {};
        char* reason = GEOSisValidReason_r(h_, g);
        const QString text = QString::fromUtf8(reason);
        GEOSFree_r(h_, reason);
        return text;
    }

    double area(const GEOSGeometry* g) const
    {
        double a = -1;
        GEOSArea_r(h_, g, &a);
        return a;
    }

private:
    GEOSGeometry* linearRing(const Ring& r) const
    {
        const bool closed = r.first() == r.last();
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, unsigned(r.size() + (closed ? 0 : 1)), 2);
        for (int k = 0; k <= r.size(); ++k) {
            if (k < r.size() || !closed)
                GEOSCoordSeq_setXY_r(h_, seq, unsigned(k), r[k % r.size()].x(), r[k % r.size()].y());
        }
        return GEOSGeom_createLinearRing_r(h_, seq);
    }

    Geom own(GEOSGeometry* g) const
    {
        return Geom(g, [h = h_](GEOSGeometry* x) { GEOSGeom_destroy_r(h, x); });
    }

    GEOSContextHandle_t h_;
};


// The area GEOS gives the outer rings each followed by their holes.
double geosArea(const Rings& pieces)
{
    const Geos geos;
    return geos.area(geos.polygons(pieces).get());
}

// The pieces with every vertex that lies inside a side of another ring made a vertex of that side
// too: what a mapped keyhole ring joins at, so that the side still passes through the point once
// mapped. Quadratic: for the small fixtures only.
Rings withTouchingPoints(const Rings& pieces)
{
    Rings out;
    for (int i = 0; i < pieces.size(); ++i) {
        const Ring& r = pieces[i];
        Ring split;
        for (int k = 0; k + 1 < r.size(); ++k) {
            const QPointF a = r[k], b = r[k + 1];
            split << a;
            QVector<QPair<double, QPointF>> on;
            for (int j = 0; j < pieces.size(); ++j) {
                if (j == i)
                    continue;
                for (const QPointF& p : pieces[j]) {
                    const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
                    const double t = QPointF::dotProduct(p - a, b - a) / QPointF::dotProduct(b - a, b - a);
                    if (cross == 0 && t > 0 && t < 1 && !on.contains({t, p}))
                        on.append({t, p});
                }
            }
            std::sort(on.begin(), on.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& o : on)
                split << o.second;
        }
        split << r.last();
        out << split;
    }
    return out;
}

// One polygon's keyhole ring, its holes touching: its area, no crossing for either check, and
// read back it is the one polygon with all its holes, valid for GEOS.
void checkTouchingKeyhole(const Rings& out, double area, int holes)
{
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].first(), out[0].last());
    compareArea(signedArea(out[0]), area);
    const QString fault = crossing(out[0]);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const ShpExport::Result checked = ShpExport::check({QList<QPointF>(out[0].begin(), out[0].end())});
    QVERIFY2(checked.warnings.isEmpty(), qPrintable(checked.warnings.join(QLatin1Char('\n'))));
    // Read back on the grid polygonsOf rounds to, fine for metres: a ring in degrees scaled by a
    // power of two first, which moves no point off its lines.
    const double scale = std::abs(out[0][0].x()) > 360 ? 1 : 131072;
    Ring scaled = out[0];
    for (QPointF& p : scaled)
        p *= scale;
    QString error;
    const QVector<Rings> back = Geometria::polygonsOf({scaled}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Shape s = examine(back.value(0));
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    QCOMPARE(s.pieces, 1);
    QCOMPARE(s.holes, holes);
    compareArea(s.area, area * scale * scale);
    const Geos geos;
    const Geos::Geom polygon = geos.polygons(back.value(0));
    QVERIFY2(geos.invalidity(polygon.get()).isEmpty(), qPrintable(geos.invalidity(polygon.get())));
}

// The area of the union of the rings built one ring at a time, each step on GEOS's
// snap-rounding overlay at a 1e-9 m grid around the first ring's first point, the lines a sliver
// snapped flat leaves dropped before the next step.
double unionOneAtATime(const Rings& rings)
{
    GEOSContextHandle_t h = GEOS_init_r();
    const QPointF o = rings.value(0).value(0);
    GEOSGeometry* all = nullptr;
    for (const Ring& r : rings) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size() + 1), 2);
        for (int k = 0; k <= r.size(); ++k)
            GEOSCoordSeq_setXY_r(h, seq, unsigned(k), r[k % r.size()].x() - o.x(), r[k % r.size()].y() - o.y());
        GEOSGeometry* p = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
        if (!all) {
            all = p;
            continue;
        }
        GEOSGeometry* u = GEOSUnionPrec_r(h, all, p, 1e-9);
        GEOSGeom_destroy_r(h, all);
        GEOSGeom_destroy_r(h, p);
        std::vector<GEOSGeometry*> polygons;
        for (int i = 0; u && i < GEOSGetNumGeometries_r(h, u); ++i) {
            const GEOSGeometry* part = GEOSGetGeometryN_r(h, u, i);
            if (GEOSGeomTypeId_r(h, part) == GEOS_POLYGON)
                polygons.push_back(GEOSGeom_clone_r(h, part));
        }
        if (u)
            GEOSGeom_destroy_r(h, u);
        all = GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(), unsigned(polygons.size()));
    }
    double a = 0;
    if (all) {
        GEOSArea_r(h, all, &a);
        GEOSGeom_destroy_r(h, all);
    }
    GEOS_finish_r(h);
    return a;
}

// Pieces that meet at shared corners, as a strip's are: a 12 m rectangle along each step of a
// short random walk that folds over itself, and the triangle each joint leaves open on either side.
Rings foldedPieces(std::mt19937& rng, const QPointF& at)
{
    std::uniform_real_distribution<double> step(0.1, 10.0), turn(-M_PI, M_PI);
    QVector<QPointF> walk{at};
    double heading = turn(rng);
    for (int i = 1; i < 15; ++i) {
        heading += 0.8 * turn(rng);
        const double s = step(rng);
        walk << walk.last() + QPointF(s * std::cos(heading), s * std::sin(heading));
    }
    auto normal = [](const QPointF& d) { return QPointF(-d.y(), d.x()) / std::hypot(d.x(), d.y()) * 6.0; };
    Rings out;
    for (int k = 0; k + 1 < walk.size(); ++k) {
        const QPointF n = normal(walk[k + 1] - walk[k]);
        out << Ring{walk[k] - n, walk[k + 1] - n, walk[k + 1] + n, walk[k] + n};
    }
    for (int k = 1; k + 1 < walk.size(); ++k) {
        const QPointF a = normal(walk[k] - walk[k - 1]), b = normal(walk[k + 1] - walk[k]);
        out << Ring{walk[k], walk[k] + a, walk[k] + b} << Ring{walk[k], walk[k] - a, walk[k] - b};
    }
    return out;
}
}  // namespace

class TestGeometria : public QObject {
    Q_OBJECT

private:
    static void addColumns(bool two)
    {
        QTest::addColumn<Rings>("a");
        if (two)
            QTest::addColumn<Rings>("b");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("pieces");  // -1: whatever rounding makes of them
        QTest::addColumn<int>("holes");
    }

    static void check(const Rings& out, double area, int pieces, int holes)
    {
        const Shape s = examine(out);
        QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
        compareArea(s.area, area);
        if (pieces >= 0)
            QCOMPARE(s.pieces, pieces);
        if (holes >= 0)
            QCOMPARE(s.holes, holes);
    }

private slots:
    void unite_data()
    {
        addColumns(false);
        QTest::newRow("one rectangle") << Rings{rect(0, 0, 100, 50)} << 5000.0 << 1 << 0;
        QTest::newRow("a clockwise ring") << Rings{pts({{0, 0}, {0, 50}, {100, 50}, {100, 0}, {0, 0}})} << 5000.0 << 1
                                          << 0;
        QTest::newRow("overlapping rectangles count once")
            << Rings{rect(0, 0, 100, 100), rect(50, 50, 100, 100)} << 17500.0 << 1 << 0;
        QTest::newRow("a ring inside another cuts no hole")
            << Rings{rect(0, 0, 100, 100), rect(40, 40, 20, 20)} << 10000.0 << 1 << 0;
        QTest::newRow("disjoint pieces stay two rings")
            << Rings{rect(0, 0, 10, 10), rect(20, 0, 10, 10)} << 200.0 << 2 << 0;
        QTest::newRow("pieces touching at a corner stay two")
            << Rings{rect(0, 0, 10, 10), rect(10, 10, 10, 10)} << 200.0 << 2 << 0;
        QTest::newRow("a shared side is dissolved")
            << Rings{rect(0, 0, 10, 10), rect(10, 0, 10, 10)} << 200.0 << 1 << 0;
        QTest::newRow("sides shared up to rounding lose nothing") << roundedGrid() << 100 * 37.3 * 37.3 << -1 << 0;
        QTest::newRow("a frame of four strips leaves a hole")
            << Rings{rect(0, 0, 100, 10), rect(0, 90, 100, 10), rect(0, 0, 10, 100), rect(90, 0, 10, 100)} << 3600.0
            << 1 << 1;
        // The even-odd rule: a bow tie is its two triangles.
        QTest::newRow("a ring crossing itself") << Rings{pts({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}})} << 50.0
                                                << 2 << 0;
        QTest::newRow("repeated points, no closing point")
            << Rings{pts({{0, 0}, {0, 0}, {30, 0}, {30, 0.0000001}, {30, 20}, {0, 20}})} << 600.0 << 1 << 0;
        QTest::newRow("too few points add nothing")
            << Rings{Ring{}, pts({{5, 5}}), pts({{0, 0}, {9, 9}}), pts({{0, 0}, {9, 9}, {0, 0}}), rect(0, 0, 2, 3)}
            << 6.0 << 1 << 0;
        QTest::newRow("a ring along a line encloses nothing")
            << Rings{pts({{0, 0}, {10, 0}, {20, 0}, {5, 0}, {0, 0}})} << 0.0 << 0 << 0;
        QTest::newRow("a point that is not a number is dropped")
            << Rings{pts({{0, 0}, {40, 0}, {qQNaN(), 7}, {40, 10}, {0, 10}, {0, 0}})} << 400.0 << 1 << 0;
        // The parcel's sides as the drawing's coordinates hold them.
        const double tinyArea = ((E0 + 0.30) - (E0 + 0.25)) * ((N0 + 0.52) - (N0 + 0.5));
        QTest::newRow("a tiny parcel at UTM magnitudes")
            << Rings{pts({{0.25, 0.5}, {0.30, 0.5}, {0.30, 0.52}, {0.25, 0.52}})} << tinyArea << 1 << 0;
        QTest::newRow("nothing") << Rings{} << 0.0 << 0 << 0;
        // From a random search at UTM magnitudes: a ring crossing itself whose sides run back along
        // one another within micrometres (four vertices within 2 micrometres of x = 0), so one face of its fill is a
        // fifth of a micrometre wide. Here less its first point, exactly: the booleans work
        // relative to that point, so GEOS is handed the same figures. The area is the even-odd
        // rule's, the triangles from the first point to each side taken one at a time by
        // symmetric difference in GEOS.
        QTest::newRow("faces a fifth of a micrometre wide")
            << Rings{{{0, 0}, {1.6889534890651703e-06, 37.50000142492354},
                      {22.499999949301127, -6.705522537231445e-08}, {-4.959292709827423e-08, 7.499999932944775},
                      {14.99999995122198, 14.999999932944775}, {-7.50000004976755, 44.9999999338761},
                      {3.8871075958013535e-07, 22.50000142492354}}}
            << 193.990413812 << -1 << -1;
        // Groups of pieces apart are united each on its own: a chain of overlapping squares, a
        // chain whose links only touch at corners, and lone squares between them.
        Rings groups;
        for (int i = 0; i < 50; ++i) {
            groups << rect(5 * i, 0, 10, 10);          // one piece, 255 by 10
            groups << rect(10 * i, 100, 10, 10);       // touching sides: one piece
            groups << rect(10 * i, 200 + 10 * i, 10, 10);  // touching corners: 50 pieces
            groups << rect(20 * i, 800, 10, 10);       // apart: 50 pieces
        }
        QTest::newRow("groups apart and lone pieces") << groups << 2550.0 + 5000 + 5000 + 5000 << 102 << 0;
    }

    void unite()
    {
        QFETCH(Rings, a);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::unite(a, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, holes);
    }

    // Unions of many pieces meeting at shared corners, at the origin and at UTM magnitudes,
    // against the union built one piece at a time: one floating-point overlay of all of them
    // has dropped whole pieces.
    void uniteManyPieces_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::newRow("origin") << QPointF(0, 0);
        QTest::newRow("UTM") << QPointF(E0, N0);
    }

    void uniteManyPieces()
    {
        QFETCH(QPointF, at);
        std::mt19937 rng(41);
        int wrong = 0;
        QString first;
        for (int i = 0; i < 300; ++i) {
            const Rings pieces = foldedPieces(rng, at);
            QString error;
            const double got = examine(Geometria::unite(pieces, &error)).area;
            const double expected = unionOneAtATime(pieces);
            if (!error.isEmpty() || std::abs(got - expected) > 1e-7 * expected) {
                if (wrong++ == 0)
                    first = QStringLiteral("set %1: %2 m², one at a time %3 m² %4")
                                .arg(i)
                                .arg(got, 0, 'f', 6)
                                .arg(expected, 0, 'f', 6)
                                .arg(error);
            }
        }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of 300 unions wrong; first %2").arg(wrong).arg(first)));
    }

    void subtract_data()
    {
        addColumns(true);
        QTest::newRow("a hole comes out clockwise")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(40, 40, 20, 20)} << 9600.0 << 1 << 1;
        QTest::newRow("two holes in one piece")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(10, 10, 10, 10), rect(70, 70, 10, 10)} << 9800.0 << 1 << 2;
        QTest::newRow("cut in two pieces")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(45, -10, 10, 120)} << 9000.0 << 2 << 0;
        QTest::newRow("the subtracted rings are united first")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(0, 0, 60, 100), rect(40, 0, 60, 50)} << 2000.0 << 1 << 0;
        QTest::newRow("nothing to subtract")
            << Rings{rect(0, 0, 100, 100), rect(50, 50, 100, 100)} << Rings{} << 17500.0 << 1 << 0;
        QTest::newRow("everything subtracted") << Rings{rect(10, 10, 10, 10)} << Rings{rect(0, 0, 100, 100)} << 0.0
                                               << 0 << 0;
        QTest::newRow("from nothing") << Rings{} << Rings{rect(0, 0, 100, 100)} << 0.0 << 0 << 0;
        QTest::newRow("a piece of the subtracted rings outside")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(90, 0, 20, 100), rect(500, 500, 10, 10)} << 9000.0 << 1 << 0;
        // Pieces taken away strictly inside a piece become its holes; the rest of a piece's
        // neighbours go through the overlay with it.
        const Rings frame{rect(0, 0, 100, 10), rect(0, 90, 100, 10), rect(0, 0, 10, 100), rect(90, 0, 10, 100)};
        QTest::newRow("a piece inside a hole of a takes nothing")
            << frame << Rings{rect(20, 20, 10, 10)} << 3600.0 << 1 << 1;
        QTest::newRow("a piece inside the frame's side is a hole of it")
            << frame << Rings{rect(2, 40, 4, 4), rect(20, 20, 10, 10)} << 3584.0 << 1 << 2;
        QTest::newRow("a piece with a hole leaves an island")
            << Rings{rect(0, 0, 100, 100)}
            << Rings{rect(20, 20, 60, 10), rect(20, 70, 60, 10), rect(20, 20, 10, 60), rect(70, 20, 10, 60)} << 8000.0
            << 2 << 1;
        QTest::newRow("holes touching at a corner")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(10, 10, 10, 10), rect(20, 20, 10, 10)} << 9800.0 << 1 << -1;
        QTest::newRow("each piece of a loses its own neighbours")
            << Rings{rect(0, 0, 100, 100), rect(200, 0, 100, 100)}
            << Rings{rect(10, 10, 10, 10), rect(250, 90, 10, 20), rect(220, 20, 10, 10), rect(150, 50, 10, 10)}
            << 19700.0 << 2 << 2;
        Rings many;
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j < 60; ++j)
                many << rect(5 + 3 * i, 5 + 3 * j, 1, 1);
        many << rect(-5, 100, 9, 10);  // across the outline: the whole piece goes through the overlay
        QTest::newRow("3,600 small holes and one bite") << Rings{rect(0, 0, 200, 200)} << many << 40000.0 - 3600 - 40
                                                       << 1 << 3600;
        many.removeLast();
        QTest::newRow("3,600 small holes") << Rings{rect(0, 0, 200, 200)} << many << 40000.0 - 3600 << 1 << 3600;
    }

    void subtract()
    {
        QFETCH(Rings, a);
        QFETCH(Rings, b);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::subtract(a, b, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, holes);
    }

    // A result taken away together with plain rings: its holes stay holes instead of being filled.
    void subtractWithPieces_data()
    {
        QTest::addColumn<Rings>("a");
        QTest::addColumn<Rings>("b");
        QTest::addColumn<Rings>("bPieces");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("holes");
        const Rings square{rect(0, 0, 100, 100)};
        const Rings frame = Geometria::subtract({rect(-10, -10, 120, 120)}, {rect(10, 10, 80, 80)});
        QTest::newRow("the hole of a piece taken away keeps its part")
            << square << Rings{} << frame << 6400.0 << 1 << 0;
        QTest::newRow("strips of a buffer and a ring")
            << square << Rings{rect(20, 20, 10, 10)}
            << Geometria::bufferLines({pts({{50, -10}, {50, 110}})}, 5, Geometria::Cap::Flat, 8) << 8900.0 << 2 << 1;
        QTest::newRow("pieces overlapping each other and the rings")
            << square << Rings{rect(0, 0, 50, 100)}
            << Geometria::unite({rect(25, 0, 50, 100)}) + Geometria::unite({rect(40, 0, 20, 100)}) << 2500.0 << 1 << 0;
        QTest::newRow("a hole before any outer ring adds nothing")
            << square << Rings{} << Rings{frame[1]} << 10000.0 << 1 << 0;
        QTest::newRow("nothing taken away")
            << Rings{rect(0, 0, 100, 100), rect(50, 50, 100, 100)} << Rings{} << Rings{} << 17500.0 << 1 << 0;
        QTest::newRow("from nothing") << Rings{} << Rings{rect(0, 0, 10, 10)} << frame << 0.0 << 0 << 0;
    }

    void subtractWithPieces()
    {
        QFETCH(Rings, a);
        QFETCH(Rings, b);
        QFETCH(Rings, bPieces);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::subtractWithPieces(a, b, bPieces, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, holes);
    }

    // Pieces a grid step from one another or from what is taken away, at UTM magnitudes: every
    // piece handed out is a valid polygon for GEOS, of the area GEOS's own overlay finds.
    void subtractPiecesValidForGeos_data()
    {
        QTest::addColumn<Rings>("a");
        QTest::addColumn<Rings>("b");
        QTest::addColumn<double>("area");
        // Two triangles meeting at a corner, the side of one rising a nanometre above the other's
        // along 0.73 m, both crossed by a third: each cut on its own, the crossing on the lower
        // one's side snapped onto the grid and laid it along the other's.
        QTest::newRow("pieces a grid step apart, cut by one ring")
            << Rings{pts({{0, 0}, {-1, -1}, {-1, 0}}), pts({{-1, 2}, {-0.27, 1e-9}, {-1, 0}})}
            << Rings{pts({{-0.85, -0.47}, {-0.5, -0.26}, {-0.6, 0.57}})} << 1.0742500000783057;
        // A top side that the grid moves down by half a step, which once N 7,400,000 is added back
        // rounds onto the double just below it, where a ring taken away has its side: inside the
        // piece by less than a grid step, it was made a hole without an overlay.
        const double top = std::ldexp(1073741846.0, -30), below = std::ldexp(1073741845.0, -30);
        QTest::newRow("a ring inside by less than a grid step")
            << Rings{pts({{0, 0}, {2, 0}, {2, top}, {0, top}}), rect(1, -1, 2, 1.5)}
            << Rings{pts({{1.5, below}, {0.5, below}, {1, 0.5}}), rect(10, 10, 1, 1)} << 4.250000031199306;
    }

    void subtractPiecesValidForGeos()
    {
        QFETCH(Rings, a);
        QFETCH(Rings, b);
        QFETCH(double, area);
        const Geos geos;
        for (int withPieces = 0; withPieces < 2; ++withPieces) {
            QString error;
            const Rings out = withPieces ? Geometria::subtractWithPieces(a, {}, b, &error)
                                         : Geometria::subtract(a, b, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const Shape s = examine(out);
            QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
            const Geos::Geom pieces = geos.polygons(out);
            const QString invalid = geos.invalidity(pieces.get());
            QVERIFY2(invalid.isEmpty(), qPrintable(invalid));
            compareArea(s.area, area);
            compareArea(geos.area(pieces.get()), area);
        }
    }

    void intersect_data()
    {
        addColumns(true);
        // A U opening upward, cut by a rectangle across both arms: two separate
        // pieces, with nothing along the cut joining them.
        const Ring u = pts({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 0}});
        QTest::newRow("a rectangle across the arms of a U")
            << Rings{u} << Rings{rect(-5, 15, 40, 10)} << 200.0 << 2 << 0;
        QTest::newRow("a rectangle across the middle of a U") << Rings{u} << Rings{rect(-5, 5, 40, 10)} << 250.0 << 1
                                                              << 0;
        QTest::newRow("overlapping rectangles")
            << Rings{rect(0, 0, 100, 100)} << Rings{rect(50, 50, 100, 100)} << 2500.0 << 1 << 0;
        QTest::newRow("rings of one list united before")
            << Rings{rect(0, 0, 60, 10), rect(40, 0, 60, 10)} << Rings{rect(50, -5, 20, 20)} << 200.0 << 1 << 0;
        QTest::newRow("a hole kept") << Rings{rect(0, 0, 100, 10), rect(0, 90, 100, 10), rect(0, 0, 10, 100),
                                              rect(90, 0, 10, 100)}
                                     << Rings{rect(-10, -10, 120, 120)} << 3600.0 << 1 << 1;
        QTest::newRow("touching along a side: no area")
            << Rings{rect(0, 0, 10, 10)} << Rings{rect(10, 0, 10, 10)} << 0.0 << 0 << 0;
        QTest::newRow("disjoint") << Rings{rect(0, 0, 10, 10)} << Rings{rect(50, 0, 10, 10)} << 0.0 << 0 << 0;
        QTest::newRow("one list empty") << Rings{rect(0, 0, 10, 10)} << Rings{} << 0.0 << 0 << 0;
        QTest::newRow("the other list empty") << Rings{} << Rings{rect(0, 0, 10, 10)} << 0.0 << 0 << 0;
    }

    void intersect()
    {
        QFETCH(Rings, a);
        QFETCH(Rings, b);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::intersect(a, b, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, holes);
    }

    // The rings of the second list by the even-odd rule across the list, as maps hand over
    // outer rings and holes unmarked.
    void intersectOdd_data()
    {
        addColumns(true);
        const Rings all{rect(-10, -10, 120, 120)};
        QTest::newRow("a ring inside another is a hole")
            << all << Rings{rect(0, 0, 100, 100), rect(25, 25, 50, 50)} << 7500.0 << 1 << 1;
        QTest::newRow("the hole first") << all << Rings{rect(25, 25, 50, 50), rect(0, 0, 100, 100)} << 7500.0 << 1
                                        << 1;
        QTest::newRow("overlapping rings cancel where they overlap")
            << all << Rings{rect(0, 0, 60, 100), rect(40, 0, 60, 100)} << 8000.0 << 2 << 0;
        QTest::newRow("the same ring twice is nothing") << all << Rings{rect(0, 0, 60, 100), rect(0, 0, 60, 100)}
                                                        << 0.0 << 0 << 0;
        QTest::newRow("an island in the hole")
            << all << Rings{rect(0, 0, 100, 100), rect(20, 20, 60, 60), rect(40, 40, 20, 20)} << 6800.0 << 2 << 1;
        QTest::newRow("cut down to the first list")
            << Rings{rect(50, -10, 100, 120)} << Rings{rect(0, 0, 100, 100), rect(25, 25, 50, 50)} << 3750.0 << 1
            << 0;
        QTest::newRow("rings of the first list united")
            << Rings{rect(0, 0, 60, 100), rect(40, 0, 60, 100)} << Rings{rect(0, 0, 100, 100), rect(25, 25, 50, 50)}
            << 7500.0 << 1 << 1;
        QTest::newRow("no rings") << all << Rings{} << 0.0 << 0 << 0;
    }

    void intersectOdd()
    {
        QFETCH(Rings, a);
        QFETCH(Rings, b);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::intersectOdd(a, b, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, holes);
    }

    // Where a hole comes out: inside its piece, on the subtracted ring's sides.
    void holePlacement()
    {
        const Rings out = Geometria::subtract({rect(0, 0, 100, 100)}, {rect(40, 30, 20, 10)});
        QCOMPARE(out.size(), 2);
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const QPointF& p : out[1]) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
        QCOMPARE(QRectF(QPointF(x0, y0), QPointF(x1, y1)), QRectF(QPointF(E0 + 40, N0 + 30), QPointF(E0 + 60, N0 + 40)));
    }

    // One ring per piece, its holes reached along cuts: the area is the net area, the cut
    // crosses nothing, and GEOS reading the ring back finds the holes again.
    void keyholed_data()
    {
        QTest::addColumn<Rings>("pieces");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("holes");
        const Ring u = pts({{0, 0}, {100, 0}, {100, 100}, {70, 100}, {70, 30}, {30, 30}, {30, 100}, {0, 100}});
        QTest::newRow("a square with a hole")
            << Geometria::subtract({rect(0, 0, 100, 100)}, {rect(40, 30, 20, 10)}) << 9800.0 << 1;
        QTest::newRow("a frame of four bars") << Geometria::unite(frameOfBars()) << 3600.0 << 1;
        QTest::newRow("holes in a row, each ray meeting the one before")
            << Geometria::subtract({rect(0, 0, 100, 100)}, {rect(10, 40, 10, 10), rect(40, 42, 10, 10), rect(70, 38, 10, 10)})
            << 9700.0 << 3;
        Rings grid;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                grid << rect(10 + 30 * i, 10 + 30 * j, 20 - 2 * j, 20 - 2 * i);
        double gridArea = 10000;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                gridArea -= (20 - 2 * j) * (20 - 2 * i);
        QTest::newRow("a grid of holes") << Geometria::subtract({rect(0, 0, 100, 100)}, grid) << gridArea << 9;
        QTest::newRow("a hole in the right arm of a U, its ray over the gap")
            << Geometria::subtract({u}, {rect(80, 60, 10, 10)}) << 7100.0 << 1;
        QTest::newRow("an island in a hole stays a piece of its own")
            << Geometria::unite({rect(0, 0, 100, 100)}) + Geometria::subtract({rect(20, 20, 60, 60)}, {})
            << 10000.0 + 3600.0 << 0;
        Rings two = Geometria::subtract({rect(0, 0, 100, 100), rect(200, 0, 50, 50)}, {rect(10, 10, 20, 20)});
        QTest::newRow("two pieces, one with a hole") << two << 10000.0 - 400 + 2500 << 1;
        QTest::newRow("a hole touching the outside at a corner")
            << Geometria::subtract({rect(0, 0, 100, 100)}, {pts({{0, 50}, {20, 40}, {20, 60}})}) << 9800.0 << -1;
        Rings scattered;
        for (int i = 0; i < 60; ++i)
            scattered << rect(5 + (i * 37) % 88, 5 + (i * 53) % 88, 3 + i % 4, 2 + i % 3);
        double scatteredArea = 10000;
        for (const Ring& r : Geometria::unite(scattered))
            scatteredArea -= signedArea(r);
        QTest::newRow("sixty scattered holes, some merged")
            << Geometria::subtract({rect(0, 0, 100, 100)}, scattered) << scatteredArea << -1;
        QTest::newRow("a piece without holes is as it was") << Geometria::unite({rect(0, 0, 10, 10)}) << 100.0 << 0;
        // Two corners 5 µm apart, one above the other: as far apart as QPointF's fuzzy equality
        // reaches at this northing, so a comparison by it would drop one of them.
        const Ring stepped = pts({{0, 0}, {100, 0}, {100, 100}, {100, 100.000005}, {0, 100.000005}, {0, 0}});
        const Ring hole = rect(40, 30, 20, 10);
        QTest::newRow("a hole in a square with a 5 µm step at a corner")
            << Rings{stepped, Ring(hole.rbegin(), hole.rend())} << signedArea(stepped) - 200 << 1;
        QTest::newRow("nothing") << Rings{} << 0.0 << 0;
    }

    void keyholed()
    {
        QFETCH(Rings, pieces);
        QFETCH(double, area);
        QFETCH(int, holes);
        const Rings out = Geometria::keyholed(pieces);
        int outers = 0;
        for (const Ring& r : pieces)
            outers += signedArea(r) > 0;
        QCOMPARE(out.size(), outers);
        double total = 0;
        for (const Ring& r : out) {
            QVERIFY(r.size() >= 4);
            QCOMPARE(r.first(), r.last());
            QVERIFY(signedArea(r) > 0);
            const QString fault = crossing(r);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            total += signedArea(r);
        }
        compareArea(total, area);
        // The rings are joined, not redrawn: every point given comes out as it went in.
        QSet<QPair<double, double>> written;
        for (const Ring& r : out)
            for (const QPointF& p : r)
                written.insert({p.x(), p.y()});
        for (const Ring& r : pieces)
            for (const QPointF& p : r)
                QVERIFY2(written.contains({p.x(), p.y()}),
                         qPrintable(QStringLiteral("(%1, %2) left out").arg(p.x(), 0, 'f', 7).arg(p.y(), 0, 'f', 7)));
        // Each ring read back by GEOS on its own is its piece again, holes included.
        int found = 0;
        double back = 0;
        for (const Ring& r : out) {
            const Shape s = examine(Geometria::unite({r}));
            found += s.holes;
            back += s.area;
        }
        compareArea(back, area);
        if (holes >= 0)
            QCOMPARE(found, holes);
    }

    // Polygons of thousands of holes, the size hostile registry archives and dense maps bring:
    // GEOS finds the polygon valid, and the one ring per piece has its area and, read back by
    // GEOS, is that polygon again, valid and covering the same ground.
    void keyholedManyHoles_data()
    {
        QTest::addColumn<Rings>("pieces");
        const int side = 245 / kScale;
        Rings grid;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                grid << rect(1 + 4.0 * i, 1 + 4.0 * j, 2, 2);
        QTest::newRow(qPrintable(QStringLiteral("%1 holes in a grid").arg(side * side)))
            << withHoles(rect(0, 0, 4.0 * side + 1, 4.0 * side + 1), grid);
        Rings offset;
        for (int i = 0; i < 100 / kScale; ++i)
            for (int j = 0; j < 100 / kScale; ++j)
                offset << pts({{2 + 5.0 * i, 1 + 5.0 * j + (i % 2) * 2.5}, {4.5 + 5.0 * i, 1.7 + 5.0 * j + (i % 2) * 2.5},
                               {3 + 5.0 * i, 3 + 5.0 * j + (i % 2) * 2.5}});
        QTest::newRow("triangles, every other column half a row up") << withHoles(rect(0, 0, 510, 510), offset);
        // Each ray runs past every hole to its left and lands on the outer ring.
        Rings stairs;
        for (int i = 0; i < 2000 / kScale; ++i)
            stairs << rect(1 + 3.0 * i, 1 + 3.0 * i, 2, 2);
        QTest::newRow("holes up a diagonal") << withHoles(rect(0, 0, 6001, 6001), stairs);
        Rings scattered;
        for (int i = 0; i < 20000 / kScale; ++i)
            scattered << rect(1 + (i * 7919) % 1997 * 1.0, 1 + (i * 104729) % 1999 * 1.0, 0.5, 0.25 + (i % 3) * 0.2);
        QTest::newRow("scattered holes")
            << withHoles(pts({{0, 0}, {2100, 0}, {2100, 2100}, {1000, 2300}, {0, 2100}}), scattered);
        // Tiny holes packed into one corner of a large square, the layout a uniform grid of
        // cells sized by the whole square cannot tell apart.
        Rings packed;
        const int across = 100 / kScale;
        for (int i = 0; i < across; ++i)
            for (int j = 0; j < across; ++j)
                packed << pts({{1 + 0.1 * i + 0.01, 1 + 0.1 * j + 0.01}, {1 + 0.1 * i + 0.08, 1 + 0.1 * j + 0.03},
                               {1 + 0.1 * i + 0.04, 1 + 0.1 * j + 0.08}});
        QTest::newRow("tiny holes packed into a corner") << withHoles(rect(0, 0, 5000, 5000), packed);
        // A comb of long thin fingers on a spine, a small hole in each finger at a place of its
        // own: every ray to the left meets a finger's side at once, a grid's row holds them all.
        const int fingers = 2000 / kScale;
        const double pitch = 0.2, width = 0.1, spine = 5, length = 4000;
        Ring comb = pts({{0, 0}, {(fingers - 1) * pitch + width, 0}});
        Rings inFingers;
        for (int f = fingers - 1; f >= 0; --f) {
            const double left = f * pitch;
            if (f != fingers - 1)
                comb << pts({{left + width, spine}});
            comb << pts({{left + width, spine + length}, {left, spine + length}});
            if (f != 0)
                comb << pts({{left, spine}});
            const double at = spine + length * (0.05 + 0.9 * ((f * 7919) % 1000) / 1000.0);
            inFingers << pts({{left + 0.02, at}, {left + 0.05, at + 0.06}, {left + 0.08, at}});
        }
        comb << comb.first();
        QTest::newRow("a comb of fingers, a hole in each") << withHoles(comb, inFingers);
        // Turned a quarter round, the fingers lie level, and the sweep runs along y.
        Rings level = withHoles(comb, inFingers);
        for (Ring& r : level)
            for (QPointF& p : r)
                p = QPointF(E0 - (p.y() - N0), N0 + (p.x() - E0));
        QTest::newRow("the same comb lying level") << level;
    }

    void keyholedManyHoles()
    {
        QFETCH(Rings, pieces);
        const Geos geos;
        const Geos::Geom polygon = geos.polygons(pieces);
        QVERIFY2(geos.invalidity(polygon.get()).isEmpty(), qPrintable(geos.invalidity(polygon.get())));
        const double expected = geos.area(polygon.get());

        const Rings out = Geometria::keyholed(pieces);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].first(), out[0].last());
        // Every vertex once, each hole's first vertex and the vertex its cut reaches twice.
        qsizetype vertices = 1 + 2 * (pieces.size() - 1);
        for (const Ring& r : pieces)
            vertices += r.size() - (r.first() == r.last() ? 1 : 0);
        QCOMPARE(out[0].size(), vertices);
        compareArea(signedArea(out[0]), expected);
        // Taken apart again, the ring's other sides close into the polygon's own rings.
        const Unkeyed u = unkeyed(out[0]);
        QCOMPARE(u.cuts.size(), pieces.size() - 1);
        QCOMPARE(u.rings.size(), pieces.size());
        const Geos::Geom rebuilt = geos.polygons(u.rings);
        QVERIFY2(geos.invalidity(rebuilt.get()).isEmpty(), qPrintable(geos.invalidity(rebuilt.get())));
        QCOMPARE(geos.holes(rebuilt.get()), int(pieces.size() - 1));
        compareArea(geos.area(rebuilt.get()), expected);
        // No cut crosses a side or another cut, nor touches one but at its ends.
        QVector<QPair<QPointF, QPointF>> sides = u.cuts;
        for (const Ring& r : u.rings)
            for (int k = 0; k + 1 < r.size(); ++k)
                sides.append({r[k], r[k + 1]});
        QCOMPARE(geos.nodedSides(geos.lines(sides).get()), int(sides.size()));
    }

    // Holes that touch another ring at a point, as a valid polygon's may: the ring is joined
    // there or cut elsewhere, never along an edge or through the other hole, so the registry
    // checks find no crossing and the ring read back is the one polygon with all its holes.
    void keyholedTouching_data()
    {
        QTest::addColumn<Rings>("pieces");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("holes");
        const Ring square = rect(0, 0, 100, 100);
        QTest::newRow("two holes meeting at a corner")
            << withHoles(square, {rect(20, 20, 20, 20), rect(40, 40, 20, 20)}) << 9200.0 << 2;
        QTest::newRow("two holes meeting at a corner, the upper one first")
            << withHoles(square, {rect(20, 40, 20, 20), rect(40, 20, 20, 20)}) << 9200.0 << 2;
        QTest::newRow("a hole touching the outer ring inside an edge")
            << withHoles(square, {pts({{0, 50}, {20, 40}, {20, 60}})}) << 9800.0 << 1;
        QTest::newRow("a hole touching the outer ring inside an edge, not at its first corner")
            << withHoles(square, {pts({{50, 0}, {60, 20}, {40, 20}})}) << 9800.0 << 1;
        QTest::newRow("a hole touching the outer ring at its corner")
            << withHoles(square, {pts({{0, 0}, {30, 10}, {10, 30}})}) << 9600.0 << 1;
        // Where the ring runs against the sweep (here down the outer ring's left side), the second
        // hole on a side splits the part of it still to come, not the one passed already.
        QTest::newRow("holes touching the outer ring inside its left side")
            << withHoles(square, {pts({{0, 20}, {10, 30}, {10, 20}}), pts({{0, 50}, {10, 60}, {10, 50}}),
                                  pts({{0, 70}, {10, 80}, {10, 70}})})
            << 9850.0 << 3;
        // Two holes whose leftmost corner is one point: the mapped joins hand them over as one loop
        // passing that point twice, whose cut leaves from the pass on the cut's side.
        for (const bool upperFirst : {false, true}) {
            Rings pair {pts({{50, 50}, {70, 40}, {70, 45}}), pts({{50, 50}, {70, 55}, {70, 60}})};
            if (upperFirst)
                std::swap(pair[0], pair[1]);
            QTest::newRow(upperFirst ? "two holes sharing their leftmost corner, the upper one first"
                                     : "two holes sharing their leftmost corner")
                << withHoles(square, pair + Rings {rect(20, 20, 10, 10)}) << 9800.0 << 3;
        }
        QTest::newRow("a hole's corner on another hole's side")
            << withHoles(square, {rect(20, 20, 20, 20), pts({{40, 30}, {60, 20}, {60, 40}})}) << 9400.0 << 2;
        QTest::newRow("four holes round one point")
            << withHoles(square, {pts({{50, 50}, {70, 40}, {70, 60}}), pts({{50, 50}, {60, 70}, {40, 70}}),
                                  pts({{50, 50}, {30, 60}, {30, 40}}), pts({{50, 50}, {40, 30}, {60, 30}})})
            << 9200.0 << 4;
        // Holes in a diagonal chain, each meeting the next at a corner.
        Rings chain;
        for (int i = 0; i < 8; ++i)
            chain << rect(10 + 10 * i, 10 + 10 * i, 10, 10);
        QTest::newRow("a chain of holes corner to corner") << withHoles(square, chain) << 9200.0 << 8;
        // Many holes at one point, each joined to the ring there, the ring passing it once more
        // with each: the pass a hole goes to is the one whose corner holds it.
        const Rings fan = withHoles(square, fanAt(QPointF(E0 + 50, N0 + 50), 40, 240));
        QTest::newRow("240 holes round one point") << fan << geosArea(fan) << 240;
        const QPointF degrees(-45.25, -23.05);
        const Ring box{degrees, degrees + QPointF(0.01, 0), degrees + QPointF(0.01, 0.01), degrees + QPointF(0, 0.01),
                       degrees};
        const Rings fanInDegrees = withHoles(box, fanAt(degrees + QPointF(0.005, 0.005), 0.004, 240));
        QTest::newRow("240 holes round one point, in degrees") << fanInDegrees << geosArea(fanInDegrees) << 240;
        const Ring notched = pts({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}});
        const Rings onOuter = withHoles(notched, fanAt(QPointF(E0 + 50, N0), 40, 120, 0, M_PI));
        QTest::newRow("120 holes round a vertex of the outer ring") << onOuter << geosArea(onOuter) << 120;
        Rings fourFans;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                fourFans << fanAt(QPointF(E0 + 25 + 50 * i, N0 + 25 + 50 * j), 20, 60);
        QTest::newRow("four points, sixty holes round each")
            << withHoles(square, fourFans) << geosArea(withHoles(square, fourFans)) << 240;
        // The ring passes the outer ring's vertex twice once the middle hole has joined there,
        // and the hole reached from the left passes it too: the last hole fits only the corner
        // the middle one left between itself and the outer ring.
        QTest::newRow("a hole at a point three passes of the ring meet")
            << withHoles(notched, {pts({{50, 0}, {40, 10}, {30, 10}}), pts({{50, 0}, {60, 20}, {55, 20}}),
                                   pts({{50, 0}, {70, 5}, {70, 10}})})
            << 9850.0 << 3;
    }

    void keyholedTouching()
    {
        QFETCH(Rings, pieces);
        QFETCH(double, area);
        QFETCH(int, holes);
        checkTouchingKeyhole(Geometria::keyholed(pieces), area, holes);
    }

    // As Importar CAR joins a registry polygon: where the rings touch in the coordinates given,
    // the cuts made in those of the map, here from UTM metres to degrees (a row in degrees stays
    // in them). A side a vertex of another ring lies on keeps that point once mapped, where a
    // side mapped by its ends alone would pass beside it and the ring cross itself.
    // Which vertices become vertices of another ring's side: within kSamePoint of it, away from
    // its ends, and never of the vertex's own ring. Expected: how many points each ring gains.
    void nearPointsShared_data()
    {
        QTest::addColumn<Rings>("rings");
        QTest::addColumn<QVector<int>>("gained");
        const Ring square = rect(0, 0, 100, 100);
        const auto tri = [](double x, double y) { return pts({{x, y}, {x - 10, y + 20}, {x + 10, y + 20}, {x, y}}); };
        QTest::newRow("a nanometre above the south side") << Rings{square, tri(50.3, 1e-9)} << QVector<int>{1, 0};
        QTest::newRow("a nanometre below it, outside") << Rings{square, tri(50.3, -1e-9)} << QVector<int>{1, 0};
        QTest::newRow("on the side exactly") << Rings{square, tri(50.3, 0)} << QVector<int>{1, 0};
        QTest::newRow("a hundredth of a millimetre off") << Rings{square, tri(50.3, 1e-5)} << QVector<int>{0, 0};
        QTest::newRow("at the side's corner") << Rings{square, tri(1e-9, 1e-9)} << QVector<int>{0, 0};
        QTest::newRow("the ring's own vertex near its own side")
            << Rings{pts({{0, 0}, {100, 0}, {100, 100}, {50, 1e-9}, {0, 100}, {0, 0}})} << QVector<int>{0};
        QTest::newRow("both ways, one point each")
            << Rings{square, pts({{50, 1e-9}, {40, 20}, {100 - 1e-9, 20}, {50, 1e-9}})} << QVector<int>{2, 0};
        QTest::newRow("the outer ring's corner on a hole's side")
            << Rings{pts({{0, 0}, {100, 0}, {100, 100}, {50, 60 + 1e-9}, {0, 100}, {0, 0}}),
                     pts({{30, 60}, {70, 60}, {50, 30}, {30, 60}})}
            << QVector<int>{0, 1};
        // A row of holes, each one's corner a nanometre off the next one's side, both ways: many
        // rings gain a point, and each must hold room for its own points only.
        Rings row{rect(-10, -10, 2 * 2000 + 20, 2000 + 20)};
        QVector<int> twoEach{0};
        for (int k = 0; k < 2000; ++k) {
            const double x = 2.0 * k, y = k * (1 + 1e-9);
            row << pts({{x, y}, {x, y + 1}, {x + 3, y + 1}, {x + 3, y}, {x, y}});
            twoEach << (k == 0 || k == 1999 ? 1 : 2);
        }
        QTest::newRow("a row of 2,000 holes all but touching") << row << twoEach;
    }

    void nearPointsShared()
    {
        QFETCH(Rings, rings);
        QFETCH(QVector<int>, gained);
        const Rings shared = Geometria::withNearPointsShared(rings);
        QCOMPARE(shared.size(), rings.size());
        for (int i = 0; i < rings.size(); ++i) {
            QCOMPARE(int(shared[i].size() - rings[i].size()), gained[i]);
            // Every point added is another ring's vertex, and the ring keeps its own in order.
            int k = 0;
            for (const QPointF& p : shared[i]) {
                if (k < rings[i].size() && p == rings[i][k]) {
                    ++k;
                    continue;
                }
                bool another = false;
                for (int j = 0; j < rings.size(); ++j)
                    another = another || (j != i && rings[j].contains(p));
                QVERIFY(another);
            }
            QCOMPARE(k, int(rings[i].size()));
            QVERIFY2(shared[i].capacity() <= 2 * shared[i].size() + 8, qPrintable(QString::number(shared[i].capacity())));
            // A side bent by a micrometre at most over its 100 m.
            QVERIFY(std::abs(Geometria::area(shared[i]) - Geometria::area(rings[i])) <= 100 * Geometria::kSamePoint);
        }
    }

    void keyholedMappedTouching_data() { keyholedTouching_data(); }

    void keyholedMappedTouching()
    {
        QFETCH(Rings, pieces);
        QFETCH(int, holes);
        const bool metres = std::abs(pieces[0][0].x()) > 360;
        const auto map = [metres](const QPointF& p) { return metres ? ShpExport::utmSouthToLonLat(p, 23) : p; };
        // Sides that pass through another ring's vertex bend there once mapped.
        Rings mapped = withTouchingPoints(pieces);
        for (Ring& r : mapped)
            for (QPointF& p : r)
                p = map(p);
        checkTouchingKeyhole(Geometria::keyholedMapped(pieces, map), geosArea(mapped), holes);
    }

    void bufferLines_data()
    {
        QTest::addColumn<Rings>("lines");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("round");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("pieces");
        // A circle of 32 segments (8 a quarter) inscribed in radius 5.
        const double circle = 0.5 * 32 * 25 * std::sin(2 * M_PI / 32);
        const Ring line = pts({{0, 0}, {100, 0}});
        QTest::newRow("flat ends") << Rings{line} << 5.0 << false << 1000.0 << 1;
        QTest::newRow("round ends") << Rings{line} << 5.0 << true << 1000.0 + circle << 1;
        QTest::newRow("a point with round ends is its circle") << Rings{pts({{3, 4}})} << 5.0 << true << circle << 1;
        QTest::newRow("a point with flat ends is nothing") << Rings{pts({{3, 4}})} << 5.0 << false << 0.0 << 0;
        QTest::newRow("repeated points are one") << Rings{pts({{0, 0}, {0, 0}, {100, 0}, {100, 0}})} << 5.0 << false
                                                 << 1000.0 << 1;
        QTest::newRow("crossing lines are united")
            << Rings{line, pts({{50, -50}, {50, 50}})} << 5.0 << false << 2000.0 - 100 << 1;
        QTest::newRow("apart lines stay two pieces")
            << Rings{line, pts({{0, 100}, {100, 100}})} << 5.0 << false << 2000.0 << 2;
        // Ending where it starts, a line is a ring to GEOS, which buffers both sides of its outline
        // only: out and back twice from its start, it lost a quarter of its buffer.
        const Ring star = pts({{0, 0}, {10, 0}, {0, 0}, {0, 10}, {0, 0}});
        QTest::newRow("out and back twice from its start") << Rings{star} << 20.0 << true << capsulesArea(star, 20)
                                                           << 1;
        QTest::newRow("no width") << Rings{line} << 0.0 << true << 0.0 << 0;
        QTest::newRow("width not a number") << Rings{line} << qQNaN() << true << 0.0 << 0;
    }

    void bufferLines()
    {
        QFETCH(Rings, lines);
        QFETCH(double, distance);
        QFETCH(bool, round);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QString error;
        const Rings out = Geometria::bufferLines(lines, distance, round ? Geometria::Cap::Round : Geometria::Cap::Flat,
                                                 8, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        check(out, area, pieces, 0);
    }

    // Flat ends where the end segment is shorter than the distance and follows a turn, so the
    // segments before it reach past the line across it: the buffer is the stroke all the same,
    // every segment's rectangle and every joint's outer fill, which GEOS unites here one at a time.
    void bufferLinesFlatEnds_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("holes");
        const QPointF a(100 + 3 * std::cos(1.0), 3 * std::sin(1.0));
        QTest::newRow("last segment of 3 m after a left turn of 1 rad")
            << pts({{0, 0}, {100, 0}, a}) << 10.0 << 0;
        const QPointF b(100 + 3 * std::cos(-2.0), 3 * std::sin(-2.0));
        QTest::newRow("last segment of 3 m after a right turn of 2 rad")
            << pts({{0, 0}, {100, 0}, b}) << 10.0 << 0;
        const QPointF c = QPointF(1, 0) + 60 * QPointF(std::cos(2.5), std::sin(2.5));
        QTest::newRow("segments of 1 m and 1.5 m at the two ends")
            << pts({{0, 0}, {1, 0}, c, c + 1.5 * QPointF(std::cos(0.3), std::sin(0.3))}) << 2.5 << 0;
        // A first segment of 4.1 m, a turn, then one of 3 cm: GEOS's outline at the first end
        // also leaves out part of the first segment's own rectangle.
        QTest::newRow("first segment of 4.1 m before a 3 cm one")
            << pts({{12.133749615575653, 48.544860449619591}, {12.725385634810664, 44.443363453261554},
                    {9.8800819299649447, 36.895144796930254}, {9.8901617142255418, 36.863964571617544},
                    {15.274284183687996, 39.529638275504112}})
            << 4.7600806003459732 << 0;
        // Where a segment is shorter than the distance times the sine of a turn at its end,
        // GEOS's outline can leave out what other pieces of the stroke hold there: a line from a
        // random search, whose first two segments (4.6 m and 1.4 m, round a turn of 1.6 rad) lie
        // under a stretch of the line folding back over its start 15 m along it, and a GPS track
        // along an 8 m road, whose loops leave a hole. GEOS left out 0.19 m² and 0.024 m².
        QTest::newRow("a line folding back over its short first segments")
            << pts({{748.667377419, 669.700530875}, {751.524548004, 666.094349690}, {752.560987782, 667.002011613},
                    {752.807608605, 665.577404869}, {752.134525838, 664.675603485}, {751.550188428, 664.428991891},
                    {748.129927629, 668.685382779}, {747.810475490, 668.613529033}, {747.639735376, 668.263706441}})
            << 6.778 << 0;
        QTest::newRow("a GPS track of 100 fixes along an 8 m road") << gpsTrack(100, 565) << 4.0 << 1;
        // GEOS's ring here holds a vertex one grid step (1e-9 m) from its first: at UTM magnitudes
        // the closing point is no repeat of it, and stays an exact copy of the first.
        QTest::newRow("a vertex a grid step from the ring's start") << pts({{-8, 10}, {-9, -3}, {-6, -3}}) << 5.0 << 0;
        // A turn past a right angle on segments shorter than the distance times the tangent of
        // half the turn, both longer than its sine's bound: GEOS's outline left out the whole fill
        // of a joint. A zigzag of 2 m segments turning back by 179.7 degrees, from a random search
        // (65,974 m² of 130,437 m² at 14 segments a quarter).
        QTest::newRow("a zigzag of 2 m turning back by 179.7 degrees")
            << pts({{953.55994331895, -433.9083200954}, {953.94311397005, -431.9126686966},
                    {953.59451665782, -433.7559232954}, {953.98745634261, -431.7093922542}})
            << 203.37903043379620 << 0;
    }

    void bufferLinesFlatEnds()
    {
        QFETCH(Ring, line);
        QFETCH(double, distance);
        QFETCH(int, holes);
        QString error;
        const Rings out = Geometria::bufferLines({line}, distance, Geometria::Cap::Flat, 8, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        GEOSContextHandle_t h = GEOS_init_r();
        const double stroke = StrokeOracle::area(h, line, distance);
        GEOS_finish_r(h);
        check(out, stroke, 1, holes);
    }

    // The polygons a drawing's rings fill, for the files: each keyhole ring gives back its piece
    // with holes as inner rings, and what GEOS reads of them is valid, with the even-odd area.
    void polygonsOf_data()
    {
        QTest::addColumn<Ring>("ring");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("holes");
        QTest::newRow("simple ring") << rect(0, 0, 100, 100) << 10000.0 << 1 << 0;
        QTest::newRow("one hole")
            << pts({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 50}, {30, 70}, {70, 70}, {70, 30}, {30, 30},
                    {30, 50}, {0, 50}})
            << 8400.0 << 1 << 1;
        QTest::newRow("several holes")
            << Geometria::keyholed(Geometria::subtract(
                   {rect(0, 0, 100, 100)}, {rect(10, 40, 10, 10), rect(40, 42, 10, 10), rect(70, 38, 10, 10)}))
                   .value(0)
            << 9700.0 << 1 << 3;
        QTest::newRow("holes touching at a corner")
            << Geometria::keyholed(Geometria::subtract({rect(0, 0, 100, 100)}, {rect(20, 20, 20, 20), rect(40, 40, 20, 20)}))
                   .value(0)
            << 9200.0 << 1 << 2;
        // Each hole reached by a cut of its own, the two sharing their side x = 40.
        QTest::newRow("holes touching along an edge")
            << pts({{0, 0}, {100, 0}, {100, 30}, {60, 30}, {60, 20}, {40, 20}, {40, 40}, {60, 40}, {60, 30}, {100, 30},
                    {100, 100}, {0, 100}, {0, 30}, {20, 30}, {20, 40}, {40, 40}, {40, 20}, {20, 20}, {20, 30}, {0, 30}})
            << 9200.0 << 1 << 1;
        QTest::newRow("region in two parts joined by a cut")
            << pts({{0, 0}, {10, 0}, {10, 5}, {20, 5}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10},
                    {0, 10}})
            << 200.0 << 2 << 0;
        QTest::newRow("bow-tie") << pts({{0, 0}, {10, 10}, {10, 0}, {0, 10}}) << 50.0 << 2 << 0;
        QTest::newRow("bow-tie crossing at its own vertex")
            << pts({{0, 0}, {5, 5}, {10, 10}, {10, 0}, {5, 5}, {0, 10}}) << 50.0 << 2 << 0;
        QTest::newRow("encloses nothing") << pts({{0, 0}, {10, 0}, {20, 0}}) << 0.0 << 0 << 0;
        {
            // A bow-tie with a notch 0.1 µm wide and 3 µm tall at a corner, at UTM magnitudes:
            // merged as QPointF compares points there, the notch's two corners became one.
            const QPointF v(10 - 1e-7, 3e-6), top(0, 10);
            const double s = (v.x() - v.y()) / ((v.x() - v.y()) - (top.x() - top.y()));
            const QPointF x = v + s * (top - v);  // where the side from v crosses the diagonal y = x
            const Ring right{x, {10, 10}, {10, 0}, v};
            double twice = 0;
            for (int k = 0; k < right.size(); ++k)
                twice += right[k].x() * right[(k + 1) % 4].y() - right[(k + 1) % 4].x() * right[k].y();
            QTest::newRow("bow-tie with a notch of micrometres")
                << pts({{0, 0}, {10, 10}, {10, 0}, v, top}) << 5 * x.x() + std::abs(twice) / 2 << 2 << 0;
        }
        // The even-odd rule, as the land-use table counts and a raster of the ring's crossings
        // measures it: an outline run round twice covers every point an even number of times,
        // so it fills nothing, and a pentagram's middle pentagon, covered twice, is empty,
        // leaving its five points, which touch only at the pentagon's corners.
        Ring decagon;
        for (int k = 0; k < 10; ++k)
            decagon << QPointF(E0 + 50 + 45 * std::cos(k * M_PI / 5), N0 + 50 + 45 * std::sin(k * M_PI / 5));
        QTest::newRow("ring wound twice") << decagon + decagon << 0.0 << 0 << 0;
        Ring star;
        for (int k = 0; k < 5; ++k)
            star << QPointF(E0 + 50 + 45 * std::cos(M_PI / 2 + k * 4 * M_PI / 5),
                          N0 + 50 + 45 * std::sin(M_PI / 2 + k * 4 * M_PI / 5));
        // Ten triangles from the centre to the tips and the inner corners, less the pentagon.
        const double inner = 45 * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
        QTest::newRow("pentagram")
            << star << 5 * 45 * inner * std::sin(M_PI / 5) - 2.5 * inner * inner * std::sin(2 * M_PI / 5) << 5 << 0;
        // Spikes run out and back within a nanometre, at UTM magnitudes, from a random search; the
        // areas are GDAL's of the symmetric difference of the triangles of a fan from the first
        // vertex. One face's point on its surface fell on a spike the grid had squeezed, and the
        // face (42.79 m²) was left out; the other ring's spike came out crossing itself once the
        // origin was added back to points between the doubles of N 7400000.
        QTest::newRow("spikes run out and back within a nanometre")
            << Ring{{500020.0000000007, 7400000}, {500030, 7400003}, {500000, 7399980},
                    {500014.14213562303, 7399985.8578643771}, {500009.09149434912, 7399964},
                    {500014.14213562501, 7399985.8578643799}}
            << 72.727684392 << 2 << 0;
        QTest::newRow("spike whose sides lie within a nanometre")
            << Ring{{500019.99999999959, 7400000}, {499987.5302039627, 7400015.6366296494}, {499981, 7399998.7999999998},
                    {499987.53020396299, 7400015.6366296485}, {499982, 7400009}}
            << 150.981881165 << 1 << 0;
    }

    void polygonsOf()
    {
        QFETCH(Ring, ring);
        QFETCH(double, area);
        QFETCH(int, pieces);
        QFETCH(int, holes);
        QString error;
        const QVector<Rings> out = Geometria::polygonsOf({ring}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(out.size(), 1);
        const Shape s = examine(out[0]);
        QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
        QCOMPARE(s.pieces, pieces);
        QCOMPARE(s.holes, holes);
        compareArea(s.area, area);

        // GEOS reads each piece, outer ring and holes, as a valid polygon of the same area.
        GEOSContextHandle_t h = GEOS_init_r();
        auto linearRing = [h](const Ring& r) {
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
            for (int i = 0; i < r.size(); ++i)
                GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
            return GEOSGeom_createLinearRing_r(h, seq);
        };
        std::vector<GEOSGeometry*> polygons;
        for (int i = 0; i < out[0].size();) {
            GEOSGeometry* shell = linearRing(out[0][i++]);
            std::vector<GEOSGeometry*> inner;
            for (; i < out[0].size() && signedArea(out[0][i]) < 0; ++i)
                inner.push_back(linearRing(out[0][i]));
            polygons.push_back(GEOSGeom_createPolygon_r(h, shell, inner.data(), unsigned(inner.size())));
        }
        GEOSGeometry* multi = GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(), unsigned(polygons.size()));
        const char valid = GEOSisValid_r(h, multi);
        double geosArea = -1;
        GEOSArea_r(h, multi, &geosArea);
        GEOSGeom_destroy_r(h, multi);
        GEOS_finish_r(h);
        QCOMPARE(valid, char(1));
        compareArea(geosArea, area);
    }

    // The two forms give each other back: a piece with holes keyholed and read again is the same
    // piece, and the keyhole form of what a drawing's ring fills has the ring's area.
    void polygonsOfInvertsKeyholed()
    {
        Rings scattered;
        for (int i = 0; i < 24; ++i)
            scattered << rect(5 + (i * 37) % 88, 5 + (i * 53) % 88, 3 + i % 4, 2 + i % 3);
        const Rings pieces = Geometria::subtract({rect(0, 0, 100, 100)}, scattered);
        const Rings keyhole = Geometria::keyholed(pieces);
        QCOMPARE(keyhole.size(), 1);
        const QVector<Rings> back = Geometria::polygonsOf(keyhole);
        QCOMPARE(back.size(), 1);
        const Shape before = examine(pieces), after = examine(back[0]);
        QCOMPARE(after.pieces, before.pieces);
        QCOMPARE(after.holes, before.holes);
        compareArea(after.area, before.area);
        compareArea(signedArea(keyhole[0]), before.area);
        QVERIFY(examine(Geometria::subtract(pieces, back[0])).area < 1e-6);
        QVERIFY(examine(Geometria::subtract(back[0], pieces)).area < 1e-6);
        const Rings again = Geometria::keyholed(back[0]);
        QCOMPARE(again.size(), 1);
        compareArea(signedArea(again[0]), before.area);
    }

    // The booleans read a ring that touches or crosses itself by the same even-odd fill, at
    // UTM magnitudes too: a keyhole ring united, or taken away from a larger square, keeps or
    // removes exactly the area it encloses.
    void booleansReadRingsByEvenOdd_data()
    {
        polygonsOf_data();
        Rings touching;
        for (int i = 0; i < 12; ++i)
            touching << rect(10 + 6 * i, 10 + 6 * i, 6, 6) << rect(16 + 6 * i, 4 + 6 * i, 6, 6);
        // The chain also closes small islands off, pieces of their own left out here.
        const Ring keyhole = Geometria::keyholed(Geometria::subtract({rect(0, 0, 100, 100)}, touching)).value(0);
        QTest::newRow("keyhole of holes touching in a chain") << keyhole << signedArea(keyhole) << -1 << -1;
        // Holes meeting at their corners, where GEOS's general repair loses area.
        Rings board;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                if ((i + j) % 2 == 0)
                    board << rect(15 + 10 * i, 15 + 10 * j, 10, 10);
        const Rings boardPieces = Geometria::subtract({rect(0, 0, 100, 100)}, board);
        for (const Ring& k : Geometria::keyholed(boardPieces))
            QTest::newRow("checkerboard of holes") << k << signedArea(k) << -1 << -1;

    }

    void booleansReadRingsByEvenOdd()
    {
        QFETCH(Ring, ring);
        QFETCH(double, area);
        for (const QPointF shift : {QPointF(0, 0), QPointF(500000, 7400000)}) {
            Ring moved = ring;
            for (QPointF& p : moved)
                p += shift;
            QString error;
            compareArea(examine(Geometria::unite({moved}, &error)).area, area);
            const Ring frame = rect(shift.x() - 50, shift.y() - 50, 300, 300);
            compareArea(examine(Geometria::subtract({frame}, {moved}, &error)).area, 90000.0 - area);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // The box index answers as a walk over every box would, on the layouts that defeat one way
    // of packing it or another.
    void boxTree_data()
    {
        QTest::addColumn<std::vector<Geometria::Box>>("boxes");
        const auto box = [](double x0, double y0, double x1, double y1) {
            Geometria::Box b;
            b.add(QPointF(E0 + x0, N0 + y0));
            b.add(QPointF(E0 + x1, N0 + y1));
            return b;
        };
        std::mt19937_64 random(41);
        const auto at = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        std::vector<Geometria::Box> spread;
        for (int i = 0; i < 3000; ++i) {
            const double x = at(0, 20000), y = at(0, 20000), s = at(1, 80);
            spread.push_back(box(x, y, x + s, y + at(1, 80)));
        }
        QTest::newRow("random boxes") << spread;
        // The sides of a comb's level fingers, all of one centre in x, and the small holes in them.
        std::vector<Geometria::Box> level;
        for (int f = 0; f < 1500; ++f) {
            level.push_back(box(0, 0.2 * f, 4000, 0.2 * f + 1e-6));
            const double x = at(100, 3900);
            level.push_back(box(x, 0.2 * f + 0.02, x + 0.05, 0.2 * f + 0.08));
        }
        QTest::newRow("level strips of one centre") << level;
        // A millimetre-wide cluster beside one box a thousand kilometres off: a grid over the
        // boxes' extent would take the whole cluster for one cell.
        std::vector<Geometria::Box> cluster {box(1e6, 1e6, 1e6 + 1, 1e6 + 1)};
        for (int i = 0; i < 2000; ++i) {
            const double x = at(0, 1e-3), y = at(0, 1e-3);
            cluster.push_back(box(x, y, x + at(0, 5e-5), y + at(0, 5e-5)));
        }
        QTest::newRow("a cluster of a millimetre and a box far off") << cluster;
        std::vector<Geometria::Box> nested;
        for (int i = 0; i < 1000; ++i)
            nested.push_back(box(-i - at(0, 0.5), -i, i, i + at(0, 0.5)));
        QTest::newRow("nested boxes") << nested;
        std::vector<Geometria::Box> unbounded = spread;
        unbounded.resize(500);
        unbounded.push_back(box(100, 100, 200, 200));
        unbounded.back().x0 = -std::numeric_limits<double>::infinity();
        unbounded.back().x1 = std::numeric_limits<double>::infinity();
        unbounded.push_back(Geometria::Box());  // empty: meets nothing
        QTest::newRow("a box reaching to infinity both ways, an empty one") << unbounded;
    }

    void boxTree()
    {
        QFETCH(std::vector<Geometria::Box>, boxes);
        const Geometria::BoxTree tree(boxes);
        std::vector<Geometria::Box> queries = boxes;
        for (const Geometria::Box& b : boxes) {
            Geometria::Box corner;
            corner.add(QPointF(b.x0, b.y1));
            queries.push_back(corner);
        }
        for (const Geometria::Box& q : queries) {
            std::vector<int> expected, holding;
            for (int i = 0; i < int(boxes.size()); ++i) {
                if (!boxes[size_t(i)].isEmpty() && !q.isEmpty() && boxes[size_t(i)].meets(q))
                    expected.push_back(i);
                if (!boxes[size_t(i)].isEmpty() && !q.isEmpty() && boxes[size_t(i)].holds(q))
                    holding.push_back(i);
            }
            std::vector<int> found;
            tree.meeting(q, found);
            std::sort(found.begin(), found.end());
            QCOMPARE(found, expected);
            QCOMPARE(tree.meetsAny(q), !expected.empty());
            std::vector<int> held;
            tree.anyHolding(q, [&held](int i) {
                held.push_back(i);
                return false;
            });
            std::sort(held.begin(), held.end());
            QCOMPARE(held, holding);
        }
        // Chains: the groups a walk joining every pair that meets would make.
        std::vector<int> group(boxes.size());
        std::iota(group.begin(), group.end(), 0);
        const std::function<int(int)> root = [&](int i) {
            return group[size_t(i)] == i ? i : group[size_t(i)] = root(group[size_t(i)]);
        };
        for (int i = 0; i < int(boxes.size()); ++i) {
            std::vector<int> met;
            tree.meeting(boxes[size_t(i)], met);
            for (int j : met)
                group[size_t(root(i))] = root(j);
        }
        std::map<int, std::vector<int>> expected;
        for (int i = 0; i < int(boxes.size()); ++i)
            expected[root(i)].push_back(i);
        std::vector<std::vector<int>> groups;
        for (auto& [r, members] : expected)
            groups.push_back(members);
        std::sort(groups.begin(), groups.end());
        std::vector<std::vector<int>> chains = Geometria::BoxTree::chains(boxes);
        std::sort(chains.begin(), chains.end());
        QCOMPARE(chains, groups);
    }

    // An error text given is left as it was when nothing fails.
    void errorUntouchedOnSuccess()
    {
        QString error = QStringLiteral("antes");
        Geometria::unite({pts({{0, 0}, {10, 10}, {10, 0}, {0, 10}})}, &error);
        Geometria::subtract({rect(0, 0, 1, 1)}, {}, &error);
        Geometria::intersect({}, {}, &error);
        QCOMPARE(error, QStringLiteral("antes"));
    }
};

QTEST_APPLESS_MAIN(TestGeometria)
#include "tst_geometria.moc"
