// The buffers, unions and clips against GEOS called here directly: the exact union of the plain
// pieces a round buffer covers (a rectangle per segment, the end circles, a fan on the outer side
// of each turn, built here, while the buffer itself is GEOS's of the line cut into runs),
// the exact intersection of a road strip with the perimeter. On meandering streams at several
// UTM offsets, random traces that turn back on themselves, roads across U and comb perimeters,
// a frame with a hole and an island inside a hole: the same area, the same pieces with the same
// areas (so no two pieces were joined by a bridge), and no edge of any ring crossing another.
#include "RealisticProperty.h"
#include "buffers/RoadBuffer.h"
#include "TestTools.h"
#include "formats/Geometria.h"

#include <QtTest>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <random>

using RoadBuffer::Ring;
using RoadBuffer::Rings;
using RealisticProperty::meander;

Q_DECLARE_METATYPE(RoadBuffer::Ring)
Q_DECLARE_METATYPE(RoadBuffer::Rings)

namespace {

constexpr double kPi = 3.14159265358979323846;

class Geos {
public:
    Geos()
        : h(GEOS_init_r())
    {
    }
    ~Geos() { GEOS_finish_r(h); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSGeometry* polygon(const Ring& ring) const
    {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(ring.size() + 1), 2);
        for (int i = 0; i <= ring.size(); ++i) {
            const QPointF& p = ring[i % ring.size()];
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), p.x(), p.y());
        }
        return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    }

    // The union of simple rings.
    GEOSGeometry* unionOf(const Rings& rings) const
    {
        std::vector<GEOSGeometry*> parts;
        for (const Ring& r : rings)
            parts.push_back(polygon(r));
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return u;
    }

    // The union of rings that may be keyholed (a cut walked there and back), each made valid.
    GEOSGeometry* validUnionOf(const Rings& rings) const
    {
        std::vector<GEOSGeometry*> parts;
        for (const Ring& r : rings) {
            GEOSGeometry* p = polygon(r);
            parts.push_back(GEOSMakeValid_r(h, p));
            GEOSGeom_destroy_r(h, p);
        }
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return u;
    }

    // The areas of the polygons of g, largest first; g is destroyed.
    QVector<double> areas(GEOSGeometry* g) const
    {
        QVector<double> out;
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i) {
            const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
            double a = 0;
            if (GEOSGeomTypeId_r(h, part) == GEOS_POLYGON && GEOSArea_r(h, part, &a) && a > 0)
                out << a;
        }
        GEOSGeom_destroy_r(h, g);
        std::sort(out.begin(), out.end(), std::greater<double>());
        return out;
    }

    const GEOSContextHandle_t h;
};

Ring dedup(const Ring& line)
{
    Ring out;
    for (const QPointF& p : line)
        if (out.isEmpty() || std::hypot(p.x() - out.last().x(), p.y() - out.last().y()) > 1e-6)
            out << p;
    return out;
}

// The pieces whose union a round buffer is: a rectangle per segment, a circle at each end and
// on the outer side of every turn a fan of chords within 2 mm of the arc.
Rings bufferPieces(const Ring& line, double r)
{
    const Ring p = dedup(line);
    Rings pieces;
    for (int k = 0; k + 1 < p.size(); ++k) {
        const QPointF d = p[k + 1] - p[k];
        const QPointF n = r * QPointF(-d.y(), d.x()) / std::hypot(d.x(), d.y());
        pieces << Ring{p[k] + n, p[k] - n, p[k + 1] - n, p[k + 1] + n};
    }
    pieces << RoadBuffer::circle(p.first(), r) << RoadBuffer::circle(p.last(), r);
    const double half = std::acos(1 - 0.002 / r);
    for (int k = 1; k + 1 < p.size(); ++k) {
        const QPointF d1 = p[k] - p[k - 1], d2 = p[k + 1] - p[k];
        const double turn = std::atan2(d1.x() * d2.y() - d1.y() * d2.x(), d1.x() * d2.x() + d1.y() * d2.y());
        if (std::abs(turn) < 1e-9)
            continue;
        const int steps = std::max(2, int(std::ceil(std::abs(turn) / (2 * half))));
        const double start = std::atan2(d1.y(), d1.x()) + (turn > 0 ? -kPi / 2 : kPi / 2);
        Ring fan{p[k]};
        for (int j = 0; j <= steps; ++j)
            fan << p[k] + r * QPointF(std::cos(start + j * turn / steps), std::sin(start + j * turn / steps));
        pieces << fan;
        // The fan meets the rectangles edge to edge, and rounding can open a gap between them;
        // a centimetre disc at the vertex lies wholly within the rectangles and the fan, so it
        // glues them without changing their union.
        Ring disc;
        for (int j = 0; j < 6; ++j)
            disc << p[k] + 0.01 * QPointF(std::cos(j * kPi / 3), std::sin(j * kPi / 3));
        pieces << disc;
    }
    return pieces;
}

Ring sinusoid(int n, QPointF origin)
{
    Ring line;
    for (int i = 0; i < n; ++i)
        line << origin + QPointF(10.0 * i, 40 * std::sin(0.3 * i));
    return line;
}

// A walk of steps of 5 to 30 m, each turning up to 179 degrees either way from the last.
Ring randomWalk(unsigned seed, int n, QPointF origin)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> step(5, 30), turn(-179, 179);
    Ring line{origin};
    double heading = 0;
    for (int i = 1; i < n; ++i) {
        heading += turn(gen) * kPi / 180;
        line << line.last() + step(gen) * QPointF(std::cos(heading), std::sin(heading));
    }
    return line;
}

Ring shifted(std::initializer_list<QPointF> local, QPointF origin)
{
    Ring r;
    for (const QPointF& p : local)
        r << origin + p;
    return r;
}

Ring reversed(Ring r)
{
    std::reverse(r.begin(), r.end());
    return r;
}

struct Edge {
    QPointF a, b;
};

// Twice the signed area of a, b, c, with a tolerance for the rounding of segments that lie on
// one another (a keyhole cut walked there and back).
int side(const QPointF& a, const QPointF& b, const QPointF& c)
{
    const QPointF u = b - a, v = c - a;
    const double t = u.x() * v.y() - u.y() * v.x();
    const double tol = 1e-10 * std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y());
    return t > tol ? 1 : t < -tol ? -1 : 0;
}

// The first two edges of the rings (of any ring, the same or another) that cross at a point
// inside both; a sweep over x keeps it fast on rings of thousands of points.
QString crossing(const Rings& rings)
{
    std::vector<Edge> edges;
    for (const Ring& r : rings)
        for (int i = 0; i < r.size(); ++i)
            edges.push_back({r[i], r[(i + 1) % r.size()]});
    std::sort(edges.begin(), edges.end(),
              [](const Edge& e, const Edge& f) { return std::min(e.a.x(), e.b.x()) < std::min(f.a.x(), f.b.x()); });
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        const double right = std::max(e.a.x(), e.b.x());
        for (size_t j = i + 1; j < edges.size() && std::min(edges[j].a.x(), edges[j].b.x()) <= right; ++j) {
            const Edge& f = edges[j];
            if (std::max(f.a.y(), f.b.y()) < std::min(e.a.y(), e.b.y())
                || std::min(f.a.y(), f.b.y()) > std::max(e.a.y(), e.b.y()))
                continue;
            if (side(e.a, e.b, f.a) * side(e.a, e.b, f.b) < 0 && side(f.a, f.b, e.a) * side(f.a, f.b, e.b) < 0)
                return QStringLiteral("edges (%1, %2)-(%3, %4) and (%5, %6)-(%7, %8) cross")
                    .arg(e.a.x(), 0, 'f', 4)
                    .arg(e.a.y(), 0, 'f', 4)
                    .arg(e.b.x(), 0, 'f', 4)
                    .arg(e.b.y(), 0, 'f', 4)
                    .arg(f.a.x(), 0, 'f', 4)
                    .arg(f.a.y(), 0, 'f', 4)
                    .arg(f.b.x(), 0, 'f', 4)
                    .arg(f.b.y(), 0, 'f', 4);
        }
    }
    return {};
}

}  // namespace

class TestRoadBufferGeos : public QObject {
    Q_OBJECT

    // The result against GEOS's polygons: same count, each area within `tolerance` (by default
    // 1e-6 of the total), and no two edges crossing.
    static void compare(const Rings& out, const QVector<double>& expected, double tolerance = -1)
    {
        QVector<double> got;
        for (const Ring& r : out) {
            QVERIFY2(r.size() >= 3, "a ring of fewer than 3 points");
            QVERIFY2(r.first() != r.last(), "a ring repeats its first point");
            got << Geometria::area(r);
        }
        std::sort(got.begin(), got.end(), std::greater<double>());
        double total = 0, expectedTotal = 0;
        for (double a : got)
            total += a;
        for (double a : expected)
            expectedTotal += a;
        if (tolerance < 0)
            tolerance = 1e-6 * expectedTotal;
        QVERIFY2(std::abs(total - expectedTotal) <= tolerance,
                 qPrintable(QStringLiteral("area %1, GEOS %2").arg(total, 0, 'f', 6).arg(expectedTotal, 0, 'f', 6)));
        if (got.size() != expected.size()) {
            for (double a : got)
                qDebug() << "piece" << a;
            for (double a : expected)
                qDebug() << "GEOS piece" << a;
        }
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got[i] - expected[i]) <= tolerance,
                     qPrintable(QStringLiteral("piece %1: %2, GEOS %3").arg(i).arg(got[i], 0, 'f', 6).arg(expected[i], 0, 'f', 6)));
        const QString why = crossing(out);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

private slots:
    void roundBuffer_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("radius");
        const QVector<QPair<const char*, QPointF>> offsets{{"origin", {0, 0}},
                                                           {"UTM", {500000, 7400000}},
                                                           {"UTM off the metre", {500000.37, 7400000.91}},
                                                           {"far north-east", {612345.6, 8765432.1}}};
        for (int n : {300, 400, 500, 800})
            for (const auto& o : offsets)
                QTest::addRow("stream of %d, %s", n, o.first) << sinusoid(n, o.second) << 30.0;
        QTest::newRow("a stream that turns right back")
            << shifted({{0, 0}, {100, 0}, {0, 0}, {0, 50}}, {500000.37, 7400000.91}) << 30.0;
        QTest::newRow("two points") << shifted({{0, 0}, {70, 20}}, {612345.6, 8765432.1}) << 30.0;
        for (unsigned seed = 1; seed <= 6; ++seed)
            QTest::addRow("random walk %u", seed) << randomWalk(seed, 150, {500000.37, 7400000.91}) << 10.0;
        // Steps of a metre on bends tighter than the radius: the arcs of neighbouring joints reach
        // past the bend's centre and cross one another there.
        QTest::newRow("meander of short steps") << meander(600, {441800.37, 7419600.91}) << 30.0;
        // One bend of 300 steps round a centre well inside the radius: every joint's arc crosses
        // all the others', and the line is buffered in several runs united.
        Ring bend;
        for (int i = 0; i <= 300; ++i)
            bend << QPointF(441800.37, 7419600.91) + 12 * QPointF(std::cos(i / 60.0), std::sin(i / 60.0));
        QTest::newRow("bend of short steps tighter than the radius") << bend << 30.0;
        for (unsigned seed = 7; seed <= 9; ++seed)
            QTest::addRow("random walk %u, steps within the radius", seed)
                << randomWalk(seed, 150, {500000.37, 7400000.91}) << 40.0;
        // Long enough to be cut into many runs, where the walk keeps running back over itself;
        // their buffers are united.
        for (unsigned seed = 10; seed <= 11; ++seed)
            QTest::addRow("random walk %u of 600 steps", seed) << randomWalk(seed, 600, {500000.37, 7400000.91}) << 10.0;
        // The widest rivers' distance on a river whose bends are far tighter than it.
        QTest::newRow("meander of short steps at 200 m") << meander(500, {441800.37, 7419600.91}) << 200.0;
        // Every segment turns right back on the one before it.
        QTest::newRow("zigzag of 1 cm steps") << RealisticProperty::zigzag(300, {441800.37, 7419600.91}) << 30.0;
        // A long stretch of many runs that folds in one place only: past a hairpin it comes back
        // beside itself, 25 m off, so runs far apart along the line overlap while each run's
        // neighbours along it are the only others anywhere else.
        Ring hairpin;
        for (int i = 0; i <= 600; ++i)
            hairpin << QPointF(441800.37 + 4.0 * i, 7419600.91 + 4 * std::sin(kPi * i / 10));
        for (int i = 1; i <= 20; ++i)
            hairpin << QPointF(444200.37 + 12.5 * std::sin(kPi * i / 20), 7419613.41 - 12.5 * std::cos(kPi * i / 20));
        for (int i = 1; i <= 450; ++i)
            hairpin << QPointF(444200.37 - 4.0 * i, 7419625.91);
        QTest::newRow("long stretch folding back beside itself once") << hairpin << 30.0;
        // A GPS track's jitter at UTM magnitudes: every vertex off by up to 0.3 m either way, so
        // every joint turns and the runs are short, each overlapping a few before and after it.
        Ring shaky = meander(700, {441800.37, 7419600.91});
        std::mt19937 jitter(5);
        std::uniform_real_distribution<double> by(-0.3, 0.3);
        for (QPointF& p : shaky)
            p += QPointF(by(jitter), by(jitter));
        QTest::newRow("meander shaken by 0.3 m") << shaky << 30.0;
        // The same jitter at the widest rivers' distance, where a run's buffer reaches far past
        // hundreds of its joints' arcs.
        QTest::newRow("meander shaken by 0.3 m at 500 m") << shaky.mid(0, 400) << 500.0;
        // Teeth turning 120° either way: one stretch along its middle heading, where the sides'
        // offsets cross inside every turn and the corners' arcs carry the outside.
        Ring saw;
        for (int i = 0; i <= 40; ++i)
            saw << QPointF(441800.37 + 50.0 * i * std::cos(kPi / 3), 7419600.91 + (i % 2 ? 50.0 * std::sin(kPi / 3) : 0));
        QTest::newRow("teeth turning 120 degrees, longer than the radius") << saw << 30.0;
        QTest::newRow("teeth turning 120 degrees, far shorter than the radius") << saw << 900.0;
        // Steps of 1 cm shaken by 1 mm at 500 m: circles whose centres all but coincide.
        Ring fine;
        std::uniform_real_distribution<double> mm(-0.001, 0.001);
        for (int i = 0; i < 200; ++i)
            fine << QPointF(441800.37 + 0.01 * i + mm(jitter), 7419600.91 + mm(jitter));
        QTest::newRow("steps of 1 cm shaken by 1 mm at 500 m") << fine << 500.0;
        // Steps, jitter and radius all alike: most of each side's outline is where a circle
        // meets a neighbour's moved side.
        Ring walk;
        std::uniform_real_distribution<double> by29(-0.29, 0.29);
        for (int i = 0; i < 300; ++i)
            walk << QPointF(441800.37 + 0.39 * i + by29(jitter), 7419600.91 + by29(jitter));
        QTest::newRow("steps shaken by as much as the radius") << walk << 0.34;
        // A hairpin of 300 steps, cut into stretches that each turn less than 150°.
        Ring hairpinBend;
        for (int i = 0; i <= 300; ++i)
            hairpinBend << QPointF(441800.37 + 80 * std::cos(kPi * i / 300), 7419600.91 + 80 * std::sin(kPi * i / 300));
        hairpinBend << QPointF(441720.37, 7419500.91);
        QTest::newRow("hairpin of short steps") << hairpinBend << 30.0;
    }

    // The buffer's arcs are GEOS's, the oracle's fans and end circles built here: both keep their
    // chords within 2 mm of the arc, so the areas may differ by a band that thin along the
    // outline, and by nothing more.
    void roundBuffer()
    {
        QFETCH(Ring, line);
        QFETCH(double, radius);
        Geos g;
        const Rings out = RoadBuffer::roundBuffer(line, radius);
        double outline = 0;
        for (const Ring& r : out)
            outline += RoadBuffer::length(r + Ring{r.first()});
        compare(out, g.areas(g.unionOf(bufferPieces(line, radius))), 0.002 * outline);
    }

    // Lines that end where they started, which GEOS would buffer as rings: the strip is still
    // the union of every segment's rectangle and a circle round every vertex, here united one
    // piece at a time by GEOS itself.
    void roundBufferBackToStart_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("radius");
        for (const QPointF o : {QPointF(0, 0), QPointF(500000.37, 7400000.91)}) {
            const char* where = o.isNull() ? "origin" : "UTM";
            QTest::addRow("out, a spike and back, %s", where)
                << shifted({{0, 0}, {100, 0}, {150, 60}, {100, 0}, {0, 0}}, o) << 100.0;
            QTest::addRow("a square loop, %s", where)
                << shifted({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}, o) << 20.0;
        }
        QTest::newRow("the traced stream of a person")
            << Ring{{441500, 7419500}, {441520, 7419500}, {441530, 7419512}, {441520, 7419500}, {441500, 7419500}}
            << 30.0;
        // A few points anywhere in a 100 m square and back to the first, buffered farther than
        // the square is wide: about one in six such rings loses area as a ring.
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::mt19937 gen(seed);
            std::uniform_real_distribution<double> at(0, 100);
            Ring loop;
            for (unsigned k = 0; k < 4 + seed % 3; ++k)
                loop << QPointF(500000.37 + at(gen), 7400000.91 + at(gen));
            loop << loop.first();
            QTest::addRow("random ring %u", seed) << loop << 100.0;
        }
    }

    void roundBufferBackToStart()
    {
        QFETCH(Ring, line);
        QFETCH(double, radius);
        Geos g;
        const Ring p = dedup(line);
        // As many segments a quarter circle as keep the chords within 2 mm, as the buffer's own.
        const int quadrant = int(std::ceil(kPi / 2 / (2 * std::acos(1 - 0.002 / radius))));
        GEOSGeometry* all = nullptr;
        auto add = [&](GEOSGeometry* piece) {
            if (!all) {
                all = piece;
                return;
            }
            GEOSGeometry* u = GEOSUnion_r(g.h, all, piece);
            GEOSGeom_destroy_r(g.h, all);
            GEOSGeom_destroy_r(g.h, piece);
            all = u;
        };
        for (int k = 0; k < p.size(); ++k) {
            GEOSGeometry* centre = GEOSGeom_createPointFromXY_r(g.h, p[k].x(), p[k].y());
            add(GEOSBuffer_r(g.h, centre, radius, quadrant));
            GEOSGeom_destroy_r(g.h, centre);
            if (k + 1 < p.size()) {
                const QPointF d = p[k + 1] - p[k];
                const QPointF n = radius * QPointF(-d.y(), d.x()) / std::hypot(d.x(), d.y());
                add(g.polygon({p[k] + n, p[k] - n, p[k + 1] - n, p[k + 1] + n}));
            }
        }
        const Rings out = RoadBuffer::roundBuffer(line, radius);
        double outline = 0;
        for (const Ring& r : out)
            outline += RoadBuffer::length(r + Ring{r.first()});
        compare(out, g.areas(all), 0.002 * outline);
    }

    void unite_data()
    {
        QTest::addColumn<Rings>("rings");
        const QPointF o(500000.37, 7400000.91);
        // Four bars: one piece with a hole, 10000 - 6400 m².
        QTest::newRow("frame of four bars")
            << Rings{shifted({{0, 0}, {100, 0}, {100, 10}, {0, 10}}, o), shifted({{0, 90}, {100, 90}, {100, 100}, {0, 100}}, o),
                     shifted({{0, 0}, {10, 0}, {10, 100}, {0, 100}}, o), shifted({{90, 0}, {100, 0}, {100, 100}, {90, 100}}, o)};
        // Two Ls hooked into each other without touching: their boxes overlap, the pieces stay two.
        QTest::newRow("hooked Ls stay apart")
            << Rings{shifted({{0, 0}, {100, 0}, {100, 10}, {10, 10}, {10, 100}, {0, 100}}, o),
                     shifted({{20, 20}, {110, 20}, {110, 110}, {100, 110}, {100, 30}, {20, 30}}, o)};
        // A buffer round an open square loop and a spring's circle inside its hole.
        Rings island = RoadBuffer::roundBuffer(shifted({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 30}}, o), 20);
        island << RoadBuffer::circle(o + QPointF(100, 100), 20);
        QTest::newRow("island in the hole of a loop") << island;
        // The APP dialog's pieces: springs beside and on a river whose bends are tighter than the
        // buffer's radius.
        const QPointF river(441800.37, 7419600.91);
        Rings app = RoadBuffer::roundBuffer(meander(600, river), 30);
        for (int k = 0; k < 8; ++k)
            app << RoadBuffer::circle(river + QPointF(80.0 * k, 40 * std::cos(k)), 50);
        QTest::newRow("springs and a meandering river") << app;
    }

    void unite()
    {
        QFETCH(Rings, rings);
        Geos g;
        compare(RoadBuffer::unite(rings), g.areas(g.unionOf(rings)));
    }

    void frameIsOneKeyholeRing()
    {
        const QPointF o(500000, 7400000);
        const Rings out = RoadBuffer::unite(
            {shifted({{0, 0}, {100, 0}, {100, 10}, {0, 10}}, o), shifted({{0, 90}, {100, 90}, {100, 100}, {0, 100}}, o),
             shifted({{0, 0}, {10, 0}, {10, 100}, {0, 100}}, o), shifted({{90, 0}, {100, 0}, {100, 100}, {90, 100}}, o)});
        QCOMPARE(out.size(), 1);
        QVERIFY(std::abs(Geometria::area(out.first()) - 3600) < 1e-6);
        // The ring reaches the hole's corners: it runs round the hole, not only round the outside.
        QVERIFY(out.first().contains(o + QPointF(10, 10)) && out.first().contains(o + QPointF(90, 90)));
    }

    void clipRoad_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<Rings>("perimeter");
        QTest::addColumn<int>("pieces");
        const QPointF o(500000.37, 7400000.91);
        const Rings u{shifted({{0, 0}, {300, 0}, {300, 200}, {200, 200}, {200, 50}, {100, 50}, {100, 200}, {0, 200}}, o)};
        QTest::newRow("straight across a U") << shifted({{-50, 120}, {350, 120}}, o) << u << 2;
        QTest::newRow("bent across a U") << shifted({{-50, 100}, {150, 140}, {350, 90}}, o) << u << 2;
        Ring comb{o};
        for (int i = 0; i < 5; ++i)
            comb << o + QPointF(100 * i + 50, 0) << o + QPointF(100 * i + 50, 250) << o + QPointF(100 * i + 100, 250)
                 << o + QPointF(100 * i + 100, 0);
        comb << o + QPointF(550, 0) << o + QPointF(550, -50) << o + QPointF(0, -50);
        QTest::newRow("straight across a comb") << shifted({{-20, 150}, {600, 150}}, o) << Rings{comb} << 5;
        QTest::newRow("meander across a comb") << sinusoid(60, o + QPointF(0, 150)) << Rings{comb} << 5;
    }

    void clipRoad()
    {
        QFETCH(Ring, line);
        QFETCH(Rings, perimeter);
        QFETCH(int, pieces);
        const Rings strip = RoadBuffer::roadPolygons(line, 8, RoadBuffer::Axis);
        QCOMPARE(strip.size(), 1);
        Geos g;
        GEOSGeometry* s = g.polygon(strip.first());
        GEOSGeometry* p = g.unionOf(perimeter);
        const QVector<double> expected = g.areas(GEOSIntersection_r(g.h, s, p));
        GEOSGeom_destroy_r(g.h, s);
        GEOSGeom_destroy_r(g.h, p);
        QCOMPARE(expected.size(), pieces);
        compare(RoadBuffer::clipToPerimeter(strip, perimeter), expected);
    }

    // A loop's buffer with a spring's circle in its hole, clipped to an L-shaped perimeter whose
    // inner corner cuts the loop: pieces with and without the hole, the island among them.
    void islandInAnL()
    {
        const QPointF o(500000.37, 7400000.91);
        const Rings rings = RoadBuffer::unite(
            {RoadBuffer::roundBuffer(shifted({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 30}}, o), 20).first(),
             RoadBuffer::circle(o + QPointF(100, 100), 20)});
        QCOMPARE(rings.size(), 2);
        const Rings l{shifted({{-50, -50}, {300, -50}, {300, 120}, {120, 120}, {120, 300}, {-50, 300}}, o)};
        Geos g;
        GEOSGeometry* a = g.validUnionOf(rings);
        GEOSGeometry* p = g.unionOf(l);
        const QVector<double> expected = g.areas(GEOSIntersection_r(g.h, a, p));
        GEOSGeom_destroy_r(g.h, a);
        GEOSGeom_destroy_r(g.h, p);
        compare(RoadBuffer::clipToPerimeter(rings, l), expected);
    }

    // Road strips against GEOS's union of every segment's rectangle and the fill of every joint
    // on the outer side of its turn (up to the miter point, or the chord between the corners
    // where the miter reaches beyond 4 times the outer offset).
    void roadStrip_data()
    {
        QTest::addColumn<Ring>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("side");
        for (const QPointF o : {QPointF(0, 0), QPointF(500000.37, 7400000.91)}) {
            const char* where = o.isNull() ? "origin" : "UTM";
            QTest::addRow("short end turning back, axis, %s", where)
                << shifted({{0, 0}, {100, 0}, {98, 2}}, o) << 8.0 << int(RoadBuffer::Axis);
            QTest::addRow("short end turning back, left, %s", where)
                << shifted({{0, 0}, {100, 0}, {97, 4}}, o) << 8.0 << int(RoadBuffer::Left);
            QTest::addRow("short end turning back, right, %s", where)
                << shifted({{0, 0}, {100, 0}, {97, -4}}, o) << 8.0 << int(RoadBuffer::Right);
            QTest::addRow("wider than its segments, %s", where)
                << shifted({{0, 0}, {100, 0}, {100, 100}}, o) << 999.0 << int(RoadBuffer::Axis);
            // The centre line of a trace whose side-drawn stretch runs 18 m back along the road.
            QTest::addRow("mixed trace running back, %s", where)
                << RoadBuffer::axisOfMixed(shifted({{0, 0}, {60, 0}, {42, 1}, {42, 40}}, o),
                                           {RoadBuffer::Axis, RoadBuffer::Left, RoadBuffer::Axis}, 8)
                << 8.0 << int(RoadBuffer::Axis);
        }
        // A road wider than a short segment after a turn of 60 degrees: the corner of the long
        // segment's rectangle on the inside of the turn reaches past the short one, into the next
        // segment's strip, or past the trace's end, where the outline no longer holds it.
        const QPointF o(500000.37, 7400000.91);
        const QPointF turned = QPointF(100, 0) + 3 * QPointF(0.5, std::sqrt(3) / 2);
        // Drawn the other way, the corner of the long segment's rectangle reaches back past the
        // short one, or past the trace's start.
        for (int side = 0; side < 3; ++side) {
            const int w = side == 0 ? 8 : 4;
            const Ring next = shifted({{0, 0}, {100, 0}, turned, turned + 10 * QPointF(0.5, std::sqrt(3) / 2)}, o);
            const Ring end = shifted({{0, 0}, {100, 0}, turned}, o);
            QTest::addRow("corner past the next segment, side %d", side) << next << double(w) << side;
            QTest::addRow("corner past the end, side %d", side) << end << double(w) << side;
            QTest::addRow("corner back past the segment before, side %d", side) << reversed(next) << double(w) << side;
            QTest::addRow("corner back past the start, side %d", side) << reversed(end) << double(w) << side;
        }
        // A long trace in short steps, bending by a degree at each joint and once by 121: that
        // joint is not cut, and its wedge on the outer side is road no rectangle covers.
        Ring sharp{o};
        for (int k = 1; k <= 80; ++k) {
            const double heading = (k + (k > 40 ? 120 : 0)) * kPi / 180;
            sharp << sharp.last() + 5 * QPointF(std::cos(heading), std::sin(heading));
        }
        QTest::newRow("one sharp turn in a long trace") << sharp << 8.0 << int(RoadBuffer::Axis);
        // A long smooth trace, its steps shorter than the road is wide, that folds back once in
        // the middle: 5 m back along itself and on again.
        Ring folded = meander(600, {441800.37, 7419600.91});
        const QPointF back = folded[300] - 5 * (folded[300] - folded[299]) / std::hypot(folded[300].x() - folded[299].x(), folded[300].y() - folded[299].y());
        folded.insert(301, back);
        for (int side = 0; side < 3; ++side)
            QTest::addRow("one fold in a long meander, side %d", side) << folded << 8.0 << side;
        // A GPS track, every vertex off by up to 0.3 m, in steps shorter than the road is wide:
        // unions of a few cells here and there, each joined to the cells beside it along their
        // cuts, where a union's vertex may come out a grid step from the cut's own point.
        Ring shaky = meander(1500, {441800.37, 7419600.91});
        std::mt19937 jitter(3);
        std::uniform_real_distribution<double> by(-0.3, 0.3);
        for (QPointF& q : shaky)
            q += QPointF(by(jitter), by(jitter));
        QTest::newRow("shaky track") << shaky << 8.0 << int(RoadBuffer::Axis);
        QTest::newRow("shaky track, 9 m") << shaky << 9.0 << int(RoadBuffer::Axis);
        for (unsigned seed = 1; seed <= 9; ++seed)
            QTest::addRow("random walk %u, side %u", seed, seed % 3)
                << randomWalk(seed, 40, {500000.37, 7400000.91}) << 12.0 << int(seed % 3);
        // The centre lines of short traces drawn partly along a side, turning back on themselves.
        for (unsigned seed = 1; seed <= 30; ++seed) {
            QVector<RoadBuffer::Side> sides;
            for (int k = 0; k < 5; ++k)
                sides << RoadBuffer::Side((seed >> k) % 3);
            QTest::addRow("mixed trace %u", seed)
                << RoadBuffer::axisOfMixed(randomWalk(seed, 6, {500000.37, 7400000.91}), sides, 8) << 8.0 << 0;
        }
    }

    void roadStrip()
    {
        QFETCH(Ring, line);
        QFETCH(double, width);
        QFETCH(int, side);
        const double lo = side == 0 ? -width / 2 : side == 1 ? 0 : -width;
        const double hi = lo + width;
        const double limit = 4 * (side == 0 ? width / 2 : width);
        const Ring p = dedup(line);
        auto normal = [](const QPointF& d) { return QPointF(-d.y(), d.x()) / std::hypot(d.x(), d.y()); };
        Rings pieces;
        for (int k = 0; k + 1 < p.size(); ++k) {
            const QPointF n = normal(p[k + 1] - p[k]);
            pieces << Ring{p[k] + lo * n, p[k + 1] + lo * n, p[k + 1] + hi * n, p[k] + hi * n};
        }
        for (int k = 1; k + 1 < p.size(); ++k) {
            const QPointF d1 = p[k] - p[k - 1], d2 = p[k + 1] - p[k];
            const double w = d1.x() * d2.y() - d1.y() * d2.x();
            if (std::abs(w) < 1e-12 * std::hypot(d1.x(), d1.y()) * std::hypot(d2.x(), d2.y()))
                continue;
            const double d = w < 0 ? hi : lo;
            if (d == 0)
                continue;
            const QPointF a = p[k] + d * normal(d1), b = p[k] + d * normal(d2);
            // Where the two outer sides meet.
            const double t = ((b - a).x() * d2.y() - (b - a).y() * d2.x()) / w;
            const QPointF m = a + t * d1;
            if (std::hypot(m.x() - p[k].x(), m.y() - p[k].y()) > limit)
                pieces << Ring{p[k], a, b};
            else
                pieces << Ring{p[k], a, m, b};
        }
        Geos g;
        compare(RoadBuffer::roadPolygons(line, width, RoadBuffer::Side(side)), g.areas(g.unionOf(pieces)));
    }

    // The strip of a trace that runs back along itself covers the lane once: 100 x 8.
    void foldBack()
    {
        const QPointF o(612345.6, 8765432.1);
        const Ring lane = shifted({{0, -4}, {100, -4}, {100, 4}, {0, 4}}, o);
        Geos g;
        compare(RoadBuffer::roadPolygons(shifted({{0, 0}, {100, 0}, {0, 0}}, o), 8, RoadBuffer::Axis),
                g.areas(g.unionOf({lane})));
    }
};

QTEST_APPLESS_MAIN(TestRoadBufferGeos)
#include "tst_roadbuffer_geos.moc"
