// Areas of ring unions and differences at real UTM magnitudes, checked against
// closed forms and against GEOS.
#include "landuse/LandTable.h"
#include "RealisticProperty.h"
#include "landuse/RingArea.h"

#include <QtTest>

#include <geos_c.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using LandTable::detail::RingList;
using LandTable::detail::RingSet;
using Ring = QVector<QPointF>;

Q_DECLARE_METATYPE(RingList)
Q_DECLARE_METATYPE(UsageTable::Input)

using DrawingEdit = std::function<void(UsageTable::Input&)>;
using DrawingEdits = QList<DrawingEdit>;
Q_DECLARE_METATYPE(DrawingEdits)

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// A closed ring through the given offsets from (E0, N0).
Ring ring(std::initializer_list<QPointF> offsets)
{
    Ring r;
    for (const QPointF& p : offsets)
        r.append(QPointF(E0 + p.x(), N0 + p.y()));
    r.append(r.first());
    return r;
}

Ring rect(double x, double y, double w, double h)
{
    return ring({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// 100 m square centred on the origin and the diamond of the same centre and circumradius.
Ring centredSquare() { return rect(-50, -50, 100, 100); }
Ring diamond()
{
    const double r = 50.0 * std::sqrt(2.0);
    return ring({{r, 0}, {0, r}, {-r, 0}, {0, -r}});
}

// Even-odd: a point is inside a ring when a ray from it crosses the ring's
// sides an odd number of times.
bool oddCrossings(const Ring& r, double x, double y)
{
    bool inside = false;
    for (int i = 1; i < r.size(); ++i) {
        const QPointF& a = r[i - 1];
        const QPointF& b = r[i];
        if ((a.y() > y) != (b.y() > y) && x < a.x() + (y - a.y()) / (b.y() - a.y()) * (b.x() - a.x()))
            inside = !inside;
    }
    return inside;
}

// GEOS as the oracle. Each ring's sides are noded and polygonized into the
// faces they bound; a face belongs to the ring's fill when a point inside it
// has odd parity against the ring (the even-odd rule the routine measures,
// which MakeValid is not for a ring that winds twice). The faces of all rings
// of a list are then united.
// A list's rings dealt into `count` sets, ring i to set i % count, the last set first.
std::vector<std::unique_ptr<RingSet>> dealt(const RingList& rings, int count)
{
    std::vector<std::unique_ptr<RingSet>> sets;
    for (int k = count - 1; k >= 0; --k) {
        RingList part;
        for (int i = k; i < rings.size(); i += count)
            part.append(rings[i]);
        sets.push_back(std::make_unique<RingSet>(part));
    }
    return sets;
}

LandTable::detail::RingSetParts partsOf(const std::vector<std::unique_ptr<RingSet>>& sets)
{
    std::vector<const RingSet*> parts;
    for (const auto& s : sets)
        parts.push_back(s.get());
    return LandTable::detail::RingSetParts(parts);
}

// The same figures, bit for bit, whichever way A and B are split into parts, and
// with a list drawn twice given as one part twice (QCOMPARE of doubles would let
// the last digits go).
void compareSplits(const RingList& a, const RingList& b)
{
    auto same = [](double got, double expected) {
        QVERIFY2(got == expected, qPrintable(QString::number(got, 'g', 17) + QStringLiteral(" vs ") +
                                             QString::number(expected, 'g', 17)));
    };
    const RingSet pa(a);
    const double whole = LandTable::detail::uncoveredArea(pa, RingSet(b));
    const double unionOfA = LandTable::detail::unionArea(pa);
    for (int count : {1, 2, 3, 7}) {
        const auto setsA = dealt(a, count);
        const auto setsB = dealt(b, count);
        same(partsOf(setsB).uncoveredFrom(pa), whole);
        same(LandTable::detail::uncoveredArea(partsOf(setsA), partsOf(setsB)), whole);
        same(LandTable::detail::unionArea(partsOf(setsA)), unionOfA);
    }
    const RingSet pb(b);
    same(LandTable::detail::RingSetParts({&pb, &pb}).uncoveredFrom(pa),
         LandTable::detail::uncoveredArea(pa, RingSet(b + b)));
}

class Geos {
public:
    Geos() : m_h(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(m_h); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    struct Del {
        GEOSContextHandle_t h;
        void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(h, g); }
    };
    using Geom = std::unique_ptr<GEOSGeometry, Del>;

    Geom evenOddUnion(const RingList& rings)
    {
        std::vector<GEOSGeometry*> kept;
        for (const Ring& r : rings) {
            if (r.size() < 4)
                continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(m_h, unsigned(r.size()), 2);
            for (int i = 0; i < r.size(); ++i)
                GEOSCoordSeq_setXY_r(m_h, seq, unsigned(i), r[i].x(), r[i].y());
            const Geom line = geom(GEOSGeom_createLineString_r(m_h, seq));
            const Geom noded = geom(GEOSUnaryUnion_r(m_h, line.get()));
            const GEOSGeometry* edges[] = {noded.get()};
            const Geom faces = geom(GEOSPolygonize_r(m_h, edges, 1));
            for (int f = 0; f < GEOSGetNumGeometries_r(m_h, faces.get()); ++f) {
                const GEOSGeometry* face = GEOSGetGeometryN_r(m_h, faces.get(), f);
                const Geom inner = geom(GEOSPointOnSurface_r(m_h, face));
                double x = 0, y = 0;
                GEOSGeomGetX_r(m_h, inner.get(), &x);
                GEOSGeomGetY_r(m_h, inner.get(), &y);
                if (oddCrossings(r, x, y))
                    kept.push_back(GEOSGeom_clone_r(m_h, face));
            }
        }
        GEOSGeometry* all =
            GEOSGeom_createCollection_r(m_h, GEOS_GEOMETRYCOLLECTION, kept.data(), unsigned(kept.size()));
        Geom u = geom(GEOSUnaryUnion_r(m_h, all));
        GEOSGeom_destroy_r(m_h, all);
        return u;
    }
    Geom difference(const Geom& a, const Geom& b) { return geom(GEOSDifference_r(m_h, a.get(), b.get())); }
    Geom unite(const Geom& a, const Geom& b) { return geom(GEOSUnion_r(m_h, a.get(), b.get())); }
    Geom intersection(const Geom& a, const Geom& b) { return geom(GEOSIntersection_r(m_h, a.get(), b.get())); }
    double area(const Geom& g)
    {
        double a = std::numeric_limits<double>::quiet_NaN();
        if (g)
            GEOSArea_r(m_h, g.get(), &a);
        return a;
    }

private:
    Geom geom(GEOSGeometry* g) { return Geom(g, Del{m_h}); }
    GEOSContextHandle_t m_h;
};

// Random ring sets around (E0, N0).
class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    int count(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // Star-shaped, hence simple.
    Ring star(double size)
    {
        const double cx = E0 + uniform(0, size);
        const double cy = N0 + uniform(0, size);
        const double radius = uniform(0.1, 0.5) * size;
        const int n = count(3, 40);
        std::vector<double> angles(static_cast<size_t>(n));
        for (double& a : angles)
            a = uniform(0, 2 * M_PI);
        std::sort(angles.begin(), angles.end());
        Ring r;
        for (double a : angles) {
            const double k = radius * uniform(0.3, 1.0);
            r.append(QPointF(cx + k * std::cos(a), cy + k * std::sin(a)));
        }
        r.append(r.first());
        return r;
    }
    // A star-shaped ring run round twice. The second lap keeps some of the
    // first lap's vertices and moves the others, so parts of it run exactly
    // over the first lap's sides and parts cross them: the even-odd fill is
    // only the band between the two laps.
    Ring twice(double size)
    {
        const double cx = E0 + uniform(0, size);
        const double cy = N0 + uniform(0, size);
        const double radius = uniform(0.1, 0.5) * size;
        const int n = count(3, 20);
        std::vector<double> angles(static_cast<size_t>(n));
        for (double& a : angles)
            a = uniform(0, 2 * M_PI);
        std::sort(angles.begin(), angles.end());
        Ring r;
        for (double a : angles) {
            const double k = radius * uniform(0.3, 1.0);
            r.append(QPointF(cx + k * std::cos(a), cy + k * std::sin(a)));
        }
        for (int i = 0; i < n; ++i) {
            const double k = radius * uniform(0.3, 1.0);
            const double a = angles[size_t(i)];
            r.append(count(0, 1) == 0 ? r[i] : QPointF(cx + k * std::cos(a), cy + k * std::sin(a)));
        }
        r.append(r.first());
        return r;
    }
    // Vertices anywhere in a box: rings that cross themselves many times.
    Ring tangle(double size)
    {
        const double x0 = E0 + uniform(0, size);
        const double y0 = N0 + uniform(0, size);
        const double extent = uniform(0.2, 0.8) * size;
        Ring r;
        const int n = count(4, 25);
        for (int i = 0; i < n; ++i)
            r.append(QPointF(x0 + uniform(0, extent), y0 + uniform(0, extent)));
        r.append(r.first());
        return r;
    }
    // Rectilinear rings on a 1 m grid: shared ordinates, horizontal sides, sides on sides.
    Ring blocky(double size)
    {
        const double x = E0 + std::round(uniform(0, size));
        const double y = N0 + std::round(uniform(0, size));
        const double w = std::round(uniform(5, size / 2));
        const double h = std::round(uniform(5, size / 2));
        if (count(0, 1) == 0) {
            Ring r{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            r.append(r.first());
            return r;
        }
        const double cw = std::round(w * uniform(0.2, 0.8));
        const double ch = std::round(h * uniform(0.2, 0.8));
        Ring r{{x, y}, {x + w, y}, {x + w, y + ch}, {x + cw, y + ch}, {x + cw, y + h}, {x, y + h}};
        r.append(r.first());
        return r;
    }

    // Layouts where sides coincide, A and B drawn together so that they share
    // vertices and sides with each other too.
    // - shared: quads of one jittered lattice, some in both lists, some twice
    //   in one, and blocks of four whose sides run along the quads' sides;
    // - fan: wedges and quads around one vertex, some of their sides level;
    // - retraced: rings run round twice over the same vertices (they fill
    //   nothing) among plain ones;
    // - collinear: triangles standing on one slanted line and rectangles on
    //   one level line, their bases overlapping;
    // - dense: 150 turned squares stacked on a 30 m square;
    // - crowd: 600 rings packed some 40 deep into 200 m, most of them turned
    //   squares, some bow-ties and some run round twice (they fill nothing),
    //   so that whether a place lies inside a ring is its parity alone;
    // - stacked: 600 rectangles on a 1 m grid packed as deep, their level
    //   sides running right across places their other sides keep clear of.
    void degenerate(const QString& kind, RingList& a, RingList& b)
    {
        const auto deal = [&](const Ring& r) {
            const int to = count(0, 5);
            if (to <= 2)
                a.append(r);
            if (to >= 2)
                b.append(r);
            if (to == 0)
                a.append(r);
        };
        if (kind == QLatin1String("shared")) {
            const int n = count(3, 7);
            const double cell = uniform(5, 60);
            std::vector<QPointF> p;
            for (int j = 0; j <= n; ++j) {
                for (int i = 0; i <= n; ++i)
                    p.emplace_back(E0 + cell * (i + uniform(-0.3, 0.3)), N0 + cell * (j + uniform(-0.3, 0.3)));
            }
            const auto at = [&](int i, int j) { return p[size_t(j * (n + 1) + i)]; };
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i)
                    deal(Ring{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), at(i, j)});
            }
            for (int k = 0; k < 3; ++k) {
                const int i = count(0, n - 2);
                const int j = count(0, n - 2);
                deal(Ring{at(i, j), at(i + 1, j), at(i + 2, j), at(i + 2, j + 1), at(i + 2, j + 2), at(i + 1, j + 2),
                          at(i, j + 2), at(i, j + 1), at(i, j)});
            }
        } else if (kind == QLatin1String("fan")) {
            const QPointF c(E0 + uniform(0, 100), N0 + uniform(0, 100));
            const int n = count(6, 24);
            std::vector<double> angles{0.0, M_PI};
            for (int i = 2; i < n; ++i)
                angles.push_back(uniform(0, 2 * M_PI));
            std::sort(angles.begin(), angles.end());
            std::vector<QPointF> rim;
            for (double t : angles) {
                const double k = uniform(10, 80);
                // Exactly level where the angle is 0 or pi.
                rim.emplace_back(c.x() + k * std::cos(t), t == 0.0 || t == M_PI ? c.y() : c.y() + k * std::sin(t));
            }
            for (size_t i = 0; i < rim.size(); ++i) {
                const QPointF& q = rim[(i + 1) % rim.size()];
                deal(Ring{c, rim[i], q, c});
                if (count(0, 2) == 0)
                    deal(Ring{c, rim[i], rim[(i + 2) % rim.size()], q, c});
            }
        } else if (kind == QLatin1String("retraced")) {
            for (int i = count(2, 6); i > 0; --i) {
                Ring r = star(300);
                if (count(0, 1) == 0) {
                    r.removeLast();
                    r += r;
                    r.append(r.first());
                }
                deal(r);
            }
        } else if (kind == QLatin1String("collinear")) {
            // Whole steps along a whole direction: the bases are collinear exactly,
            // as GEOS needs them, though the scan's abscissae along them round.
            const QPointF base(E0 + count(0, 50), N0 + count(0, 50));
            const QPointF steps[] = {{3, 4}, {4, -3}, {5, 12}, {1, 7}};
            const QPointF dir = steps[count(0, 3)];
            const double length = std::hypot(dir.x(), dir.y());
            const double level = N0 + count(0, 50);
            for (int i = count(4, 12); i > 0; --i) {
                const int s0 = count(0, 30);
                const int s1 = s0 + count(1, 20);
                const double h = uniform(-40, 40);
                const QPointF p0 = base + s0 * dir;
                const QPointF p1 = base + s1 * dir;
                const QPointF apex = base + 0.5 * (s0 + s1) * dir + h / length * QPointF(-dir.y(), dir.x());
                deal(Ring{p0, p1, apex, p0});
                const double x0 = E0 + count(0, 150);
                const double w = count(5, 100);
                deal(Ring{{x0, level}, {x0 + w, level}, {x0 + w, level + h}, {x0, level + h}, {x0, level}});
            }
        } else if (kind == QLatin1String("crowd")) {
            for (int i = 0; i < 600; ++i) {
                const double s = uniform(20, 60);
                const double cx = E0 + uniform(0, 120);
                const double cy = N0 + uniform(0, 120);
                const double turn = uniform(0, 2);
                Ring r;
                for (int k = 0; k < 4; ++k)
                    r.append(QPointF(cx + s / std::sqrt(2.0) * std::cos(turn + k * M_PI / 2),
                                     cy + s / std::sqrt(2.0) * std::sin(turn + k * M_PI / 2)));
                if (i % 10 == 3)
                    std::swap(r[1], r[2]);
                if (i % 10 == 7)
                    r += r;
                r.append(r.first());
                deal(r);
            }
        } else if (kind == QLatin1String("stacked")) {
            for (int i = 0; i < 600; ++i)
                deal(rect(std::round(uniform(0, 120)), std::round(uniform(0, 120)), std::round(uniform(20, 60)),
                          std::round(uniform(20, 60))));
        } else {
            for (int i = 0; i < 150; ++i) {
                const double s = uniform(5, 40);
                Ring r;
                const double cx = E0 + uniform(0, 30);
                const double cy = N0 + uniform(0, 30);
                const double turn = uniform(0, 2);
                for (int k = 0; k < 4; ++k)
                    r.append(QPointF(cx + s / std::sqrt(2.0) * std::cos(turn + k * M_PI / 2),
                                     cy + s / std::sqrt(2.0) * std::sin(turn + k * M_PI / 2)));
                r.append(r.first());
                deal(r);
            }
        }
    }

    RingList rings(const QString& kind, int lo, int hi, double size)
    {
        RingList out;
        const int n = count(lo, hi);
        for (int i = 0; i < n; ++i) {
            if (kind == QLatin1String("stars"))
                out.append(star(size));
            else if (kind == QLatin1String("tangles"))
                out.append(count(0, 2) == 0 ? star(size) : tangle(size));
            else if (kind == QLatin1String("twice"))
                out.append(count(0, 2) == 0 ? star(size) : twice(size));
            else
                out.append(blocky(size));
        }
        return out;
    }

private:
    std::mt19937_64 m_rng;
};

// A square of side s turned by a, centred on (x, y) metres from (E0, N0).
Ring turnedSquare(double x, double y, double s, double a)
{
    Ring r;
    for (int k = 0; k < 4; ++k) {
        const double t = a + k * M_PI / 2;
        r.append(QPointF(E0 + x + s / std::sqrt(2.0) * std::cos(t), N0 + y + s / std::sqrt(2.0) * std::sin(t)));
    }
    r.append(r.first());
    return r;
}

// Parcels in each crowd of the "crowds" layout.
constexpr int kCrowd = 1400;
// The polyline of the "buried" layout that lies inside the one before it, and its bow-tie.
constexpr int kBuriedMoved = 2;
constexpr int kBuriedBowTie = 7;
// The polyline of the "across" layout that lies inside a ring of the reserve.
constexpr int kAcrossMoved = 3;

const QStringList kTableLayers = {QStringLiteral("Vegetação Nativa"), QStringLiteral("Reserva Legal"),
                                  QStringLiteral("APP"), QStringLiteral("Área Agricultável")};

// Parcels of the four layers over a 2 km perimeter, laid out as the boxes of a
// spatial search find hardest: packed into one corner and across the
// perimeter's edge, long strips crossing everything, squares nested in each
// other, or spread; or packed so deep that most of each parcel lies under others.
UsageTable::Input tableLayout(const QString& kind, Generator& gen)
{
    UsageTable::Input in;
    in.layers = QStringList{QStringLiteral("Perimetro")} + kTableLayers;
    in.layersOn = in.layers;
    auto add = [&in](const QString& layer, const Ring& r) { in.polylines.append(UsageTable::Polyline{r, layer}); };
    add(QStringLiteral("Perimetro"), rect(0, 0, 2000, 2000));
    auto anyLayer = [&gen]() { return kTableLayers[gen.count(0, 3)]; };
    // A rectangle traced twice round, whose fill is empty.
    auto twiceRound = [](double x, double y, double w, double h) {
        return ring({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    };
    // Twelve nests of eight squares, from x0 eastwards; the square k of nest i on the layer layerOf(i, k).
    auto nests = [&](double x0, int (*layerOf)(int, int)) {
        for (int i = 0; i < 12; ++i) {
            const double x = gen.uniform(x0, 1800), y = gen.uniform(200, 1800), a = gen.uniform(0, 1.5);
            for (int k = 0; k < 8; ++k)
                add(kTableLayers[layerOf(i, k)], turnedSquare(x, y, 10 + 25 * k, a));
        }
    };
    if (kind == QLatin1String("corner")) {
        for (int i = 0; i < 300; ++i)
            add(anyLayer(), turnedSquare(gen.uniform(-80, 250), gen.uniform(-80, 250), gen.uniform(5, 80),
                                         gen.uniform(0, 1.5)));
    } else if (kind == QLatin1String("comb")) {
        for (int k = 0; k < 15; ++k) {
            add(kTableLayers[2], rect(60 + k * 130 + gen.uniform(-20, 20), -30, 3, 2060));
            add(kTableLayers[3], rect(-30, 60 + k * 130 + gen.uniform(-20, 20), 2060, 3));
        }
        for (int i = 0; i < 200; ++i)
            add(kTableLayers[gen.count(0, 1)],
                turnedSquare(gen.uniform(0, 2000), gen.uniform(0, 2000), gen.uniform(5, 80), gen.uniform(0, 1.5)));
    } else if (kind == QLatin1String("crowds")) {
        // Two crowds of parcels far apart, each enough to be measured in bands.
        for (const QPointF centre : {QPointF(400, 400), QPointF(1500, 1400)}) {
            for (int i = 0; i < kCrowd; ++i)
                add(anyLayer(), turnedSquare(centre.x() + gen.uniform(-150, 150), centre.y() + gen.uniform(-150, 150),
                                             gen.uniform(5, 40), gen.uniform(0, 1.5)));
        }
    } else if (kind == QLatin1String("packed")) {
        // One crowd many parcels deep, measured in bands.
        for (int i = 0; i < 1600; ++i)
            add(anyLayer(), turnedSquare(gen.uniform(600, 750), gen.uniform(600, 750), gen.uniform(5, 40),
                                         gen.uniform(0, 1.5)));
    } else if (kind == QLatin1String("buried")) {
        // Rings inside others of their layer beside rings that only seem to be:
        // one touching its holder at its vertices, one leaving it through a
        // vertex on its side and along its bottom, one leaving a diamond and
        // coming back through two vertices on its side, rings in the lobes of a
        // bow-tie, round its crossing and in its notch, a ring inside one
        // traced twice (whose fill is empty), and a parcel drawn twice with a
        // ring inside it. The ring at kBuriedMoved is inside its holder.
        add(kTableLayers[0], rect(100, 100, 200, 200));
        add(kTableLayers[0], turnedSquare(200, 200, 60, 0.3));
        add(kTableLayers[0], ring({{200, 100}, {300, 200}, {200, 300}, {100, 200}}));
        add(kTableLayers[0], ring({{200, 150}, {150, 100}, {350, 100}, {300, 150}}));
        add(kTableLayers[0], ring({{1050, 1600}, {950, 1700}, {850, 1600}, {950, 1500}}));
        add(kTableLayers[0], ring({{950, 1600}, {1000, 1650}, {1030, 1670}, {1025, 1625}}));
        add(kTableLayers[1], ring({{600, 100}, {800, 300}, {800, 100}, {600, 300}}));
        add(kTableLayers[1], rect(620, 190, 30, 20));
        add(kTableLayers[1], rect(690, 190, 20, 20));
        add(kTableLayers[1], rect(690, 250, 20, 20));
        add(kTableLayers[1], rect(760, 190, 20, 20));
        add(kTableLayers[2], twiceRound(100, 600, 300, 300));
        add(kTableLayers[2], rect(200, 700, 50, 50));
        add(kTableLayers[3], rect(1000, 1000, 100, 100));
        add(kTableLayers[3], rect(1000, 1000, 100, 100));
        add(kTableLayers[3], turnedSquare(1050, 1050, 40, 0.7));
        // The vegetation over all of them, and nests whose inner rings lie
        // inside the outer ones of their layer.
        add(kTableLayers[0], turnedSquare(700, 700, 600, 0.2));
        nests(1200, [](int i, int k) { return (i + k / 2) % 4; });
    } else if (kind == QLatin1String("across")) {
        // Rings inside a ring of a layer they are measured against, beside
        // rings that only seem to be: touching the holder at its vertices,
        // leaving it through a vertex on its side, along a side of it, inside
        // a ring traced twice (whose fill is empty), and a holder drawn twice.
        // The ring at kAcrossMoved is inside the reserve's square.
        add(kTableLayers[1], rect(100, 100, 200, 200));
        add(kTableLayers[0], ring({{200, 100}, {300, 200}, {200, 300}, {100, 200}}));
        add(kTableLayers[0], turnedSquare(200, 200, 60, 0.3));
        add(kTableLayers[0], ring({{200, 150}, {150, 100}, {350, 100}, {300, 150}}));
        add(kTableLayers[0], rect(120, 250, 60, 50));
        add(kTableLayers[0], twiceRound(110, 110, 40, 40));
        add(kTableLayers[0], twiceRound(100, 600, 300, 300));
        add(kTableLayers[2], rect(200, 700, 50, 50));
        add(kTableLayers[2], turnedSquare(1000, 1000, 300, 0.4));
        add(kTableLayers[2], turnedSquare(1000, 1000, 300, 0.4));
        add(kTableLayers[3], turnedSquare(1000, 1000, 120, 0.9));
        add(kTableLayers[0], turnedSquare(1000, 1000, 80, 1.1));
        add(kTableLayers[3], rect(1000, 1000, 150, 150));
        // Nests whose rings lie each inside the next one out, of another layer.
        nests(1300, [](int i, int k) { return (i + k) % 4; });
    } else if (kind == QLatin1String("nested")) {
        for (int i = 0; i < 30; ++i) {
            const double x = gen.uniform(0, 2000), y = gen.uniform(0, 2000), a = gen.uniform(0, 1.5);
            for (int k = 0; k < 8; ++k)
                add(kTableLayers[(i + k) % 4], turnedSquare(x, y, 10 + 25 * k + gen.uniform(-5, 5), a + gen.uniform(-0.05, 0.05)));
        }
    } else {
        for (int i = 0; i < 150; ++i) {
            Ring r = gen.star(2000);
            add(anyLayer(), gen.count(0, 1) ? r : gen.blocky(2000));
        }
    }
    return in;
}

RingList ringsOn(const UsageTable::Input& in, const QStringList& layers)
{
    RingList out;
    for (const UsageTable::Polyline& p : in.polylines) {
        if (layers.contains(p.layer))
            out.append(p.points);
    }
    return out;
}

// The figures of the default table, drawn reserve and APP split by the
// vegetation, measured by GEOS on the even-odd fills, in hectares.
std::vector<std::pair<QString, double>> geosTable(Geos& g, const UsageTable::Input& in)
{
    const LandTable::Config c;
    auto layer = [&](const QStringList& names) { return g.evenOddUnion(ringsOn(in, names)); };
    const auto P = layer({c.perimeterLayer});
    const auto V = layer({c.vnLayer});
    const auto L = layer({c.rlLayer});
    const auto A = layer(c.appLayers);
    const auto F = layer({QStringLiteral("Área Agricultável")});
    const auto R = g.unite(L, A);
    std::vector<std::pair<QString, double>> out;
    auto put = [&out](const char* name, double m2) { out.emplace_back(QLatin1String(name), m2 / 10000.0); };
    put("drawing", g.area(P));
    put("rl.desenhada", g.area(L));
    put("app.total", g.area(A));
    put("app.sem", g.area(g.difference(A, V)));
    put("out.vn", g.area(g.difference(V, R)));
    put("out.area agricultavel", g.area(g.difference(F, R)));
    put("overlap", g.area(g.difference(g.intersection(V, F), R)));
    put("remaining", g.area(g.difference(P, g.unite(g.unite(R, V), F))));
    return out;
}

std::vector<std::pair<QString, double>> ourTable(const LandTable::Result& r)
{
    std::vector<std::pair<QString, double>> out;
    out.emplace_back(QStringLiteral("drawing"), r.drawingHa);
    for (const char* key : {"rl.desenhada", "app.total", "app.sem", "out.vn", "out.area agricultavel"}) {
        double v = -1;
        for (const LandTable::Line& l : r.lines) {
            if (l.key == QLatin1String(key))
                v = l.areaHa;
        }
        out.emplace_back(QLatin1String(key), v);
    }
    double overlap = 0;
    for (const LandTable::Overlap& o : r.overlaps)
        overlap += o.areaHa;
    out.emplace_back(QStringLiteral("overlap"), overlap);
    out.emplace_back(QStringLiteral("remaining"), r.remainingHa);
    return out;
}

// Every figure of two results, to the last bit.
QString firstDifference(const LandTable::Result& a, const LandTable::Result& b)
{
    auto bits = [](double v) { return QString::number(v, 'g', 17); };
    if (a.lines.size() != b.lines.size() || a.overlaps.size() != b.overlaps.size())
        return QStringLiteral("row or overlap count");
    for (int i = 0; i < a.lines.size(); ++i) {
        if (bits(a.lines[i].areaHa) != bits(b.lines[i].areaHa) || bits(a.lines[i].percent) != bits(b.lines[i].percent))
            return a.lines[i].label;
    }
    for (int i = 0; i < a.overlaps.size(); ++i) {
        if (bits(a.overlaps[i].areaHa) != bits(b.overlaps[i].areaHa))
            return QStringLiteral("overlap");
    }
    const double fa[] = {a.drawingHa, a.baseHa, a.classifiedHa, a.residualHa, a.remainingHa};
    const double fb[] = {b.drawingHa, b.baseHa, b.classifiedHa, b.residualHa, b.remainingHa};
    for (int i = 0; i < 5; ++i) {
        if (bits(fa[i]) != bits(fb[i]))
            return QStringLiteral("figure %1").arg(i);
    }
    return QString();
}

}  // namespace

class TestRingArea : public QObject {
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void againstGeos_data();
    void againstGeos();
    void joinCopiesInOrder();
    void rings_data();
    void rings();
    void tableAgainstGeos_data();
    void tableAgainstGeos();
    void cacheAfterEdits_data();
    void cacheAfterEdits();
    void cacheAfterEditsOfWhatLiesInside_data();
    void cacheAfterEditsOfWhatLiesInside();
};

void TestRingArea::measures_data()
{
    QTest::addColumn<RingList>("a");
    QTest::addColumn<RingList>("b");
    QTest::addColumn<double>("uncovered");
    QTest::addColumn<double>("inter");
    QTest::addColumn<double>("unionOfA");

    const Ring square = rect(0, 0, 100, 100);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Square minus diamond is four corner triangles of 10000 (3 - 2√2) together.
    const double corners = 10000.0 * (3.0 - 2.0 * std::sqrt(2.0));

    QTest::newRow("both empty") << RingList{} << RingList{} << 0.0 << 0.0 << 0.0;
    QTest::newRow("A empty") << RingList{} << RingList{square} << 0.0 << 0.0 << 0.0;
    QTest::newRow("B empty") << RingList{rect(0, 0, 100, 50)} << RingList{} << 5000.0 << 0.0 << 5000.0;
    QTest::newRow("rectangle minus itself")
        << RingList{rect(0, 0, 100, 50)} << RingList{rect(0, 0, 100, 50)} << 0.0 << 5000.0 << 5000.0;
    QTest::newRow("square minus its left half")
        << RingList{square} << RingList{rect(0, 0, 50, 100)} << 5000.0 << 5000.0 << 10000.0;
    QTest::newRow("B covers A") << RingList{rect(10, 10, 20, 20)} << RingList{square} << 0.0 << 400.0 << 400.0;
    QTest::newRow("disjoint lists") << RingList{square} << RingList{rect(300, 0, 100, 100)} << 10000.0 << 0.0
                                    << 10000.0;
    QTest::newRow("overlapping squares are united")
        << RingList{square, rect(50, 50, 100, 100)} << RingList{} << 17500.0 << 0.0 << 17500.0;
    QTest::newRow("united squares minus a strip")
        << RingList{square, rect(50, 50, 100, 100)} << RingList{rect(-10, 40, 200, 20)} << 15000.0 << 2500.0
        << 17500.0;
    // The two diagonals and a side of the strip meet at (50, 50), inside a slab.
    QTest::newRow("three sides crossing at one point")
        << RingList{ring({{0, 0}, {100, 100}, {0, 100}}), ring({{100, 0}, {0, 100}, {100, 100}}),
                    rect(50, 0, 10, 100)}
        << RingList{rect(-10, 40, 200, 20)} << 6000.0 << 1950.0 << 7950.0;
    QTest::newRow("ring inside a ring of the same list")
        << RingList{square, rect(25, 25, 50, 50)} << RingList{} << 10000.0 << 0.0 << 10000.0;
    QTest::newRow("hole through the other list")
        << RingList{square} << RingList{rect(25, 25, 50, 50)} << 7500.0 << 2500.0 << 10000.0;
    QTest::newRow("bow-tie")
        << RingList{ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}})} << RingList{} << 5000.0 << 0.0 << 5000.0;
    QTest::newRow("bow-tie minus a square on its crossing")
        << RingList{ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}})} << RingList{rect(40, 40, 20, 20)} << 4800.0
        << 200.0 << 5000.0;
    // Two lobes through one corner, drawn the second time 10 nm off: the first lobe's closing
    // side crosses the side back down to the corner, and the crossing rounds onto its top end.
    QTest::newRow("lobes through a corner drawn twice 10 nm apart")
        << RingList{ring({{0, 0}, {-10, -10}, {-10, 0}, {1e-8, 1e-8}, {-10, 10}, {0, 10}})} << RingList{} << 100.0
        << 0.0 << 100.0;
    // Three sides cross at (20/3, 40/3), which no double holds: each pair's crossing rounds
    // apart from the others', and the scan traded the same neighbours back and forth there.
    QTest::newRow("three sides crossing at a point between doubles")
        << RingList{ring({{0, 10}, {0, 20}, {20, 0}, {10, 20}, {0, 0}, {20, 20}})} << RingList{} << 380.0 / 3 << 0.0
        << 380.0 / 3;
    QTest::newRow("ring winding twice")
        << RingList{ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}})}
        << RingList{} << 0.0 << 0.0 << 0.0;
    QTest::newRow("ring winding twice in B cuts nothing")
        << RingList{square}
        << RingList{ring({{20, 20}, {80, 20}, {80, 80}, {20, 80}, {20, 20}, {80, 20}, {80, 80}, {20, 80}})}
        << 10000.0 << 0.0 << 10000.0;
    QTest::newRow("horizontal sides with extra vertices")
        << RingList{ring({{0, 0}, {50, 0}, {100, 0}, {100, 40}, {70, 40}, {40, 40}, {40, 100}, {20, 100}, {0, 100}})}
        << RingList{rect(0, 40, 100, 10)} << 6000.0 << 400.0 << 6400.0;
    QTest::newRow("1 km square with vertices near the bottom of its sides")
        << RingList{ring({{0, 0}, {1000, 0}, {1000, 0.3}, {1000, 1000}, {0, 1000}, {0, 0.7}})} << RingList{}
        << 1000000.0 << 0.0 << 1000000.0;
    QTest::newRow("square and its diamond united")
        << RingList{centredSquare(), diamond()} << RingList{} << 10000.0 + corners << 0.0 << 10000.0 + corners;
    QTest::newRow("square minus its diamond")
        << RingList{centredSquare()} << RingList{diamond()} << corners << 10000.0 - corners << 10000.0;
    // B meets the bounding box of A but not A itself, and its vertices cut A's
    // slabs where A's sides cross: no overlap may appear.
    QTest::newRow("feature in the corner gap does not overlap")
        << RingList{centredSquare(), diamond()} << RingList{ring({{55, 56}, {66, 58}, {64, 67}, {57, 63}})}
        << 10000.0 + corners << 0.0 << 10000.0 + corners;
    // The sides of B that start far below A and reach into it must be scanned.
    QTest::newRow("tall sides of B reach A from far below")
        << RingList{rect(0, 1000, 100, 100)} << RingList{rect(0, -5000, 50, 6050), rect(200, -5000, 10, 10)}
        << 7500.0 << 2500.0 << 10000.0;
    QTest::newRow("non-finite vertices are dropped")
        << RingList{ring({{0, 0}, {100, 0}, {nan, 50}, {100, 100}, {inf, -inf}, {0, 100}})} << RingList{} << 10000.0
        << 0.0 << 10000.0;
    QTest::newRow("open chain beside a square counts nothing")
        << RingList{square, Ring{{E0 + 200, N0}, {E0 + 200, N0 + 100}, {E0 + 250, N0 + 150}}} << RingList{}
        << 10000.0 << 0.0 << 10000.0;
    QTest::newRow("rings of fewer than two vertices")
        << RingList{Ring{}, Ring{{E0, N0}}} << RingList{square} << 0.0 << 0.0 << 0.0;
}

void TestRingArea::measures()
{
    QFETCH(RingList, a);
    QFETCH(RingList, b);
    QFETCH(double, uncovered);
    QFETCH(double, inter);
    QFETCH(double, unionOfA);

    const double tolerance = 1e-6;  // m²; the table shows 1 m² (1e-4 ha)
    const double gotUncovered = UsageTable::uncoveredArea(a, b);
    const double gotInter = LandTable::detail::interArea(a, b);
    const double gotUnion = LandTable::detail::unionArea(a);
    QVERIFY2(std::abs(gotUncovered - uncovered) <= tolerance, qPrintable(QString::number(gotUncovered, 'f', 9)));
    QVERIFY2(std::abs(gotInter - inter) <= tolerance, qPrintable(QString::number(gotInter, 'f', 9)));
    QVERIFY(gotInter >= 0);
    QVERIFY2(std::abs(gotUnion - unionOfA) <= tolerance, qPrintable(QString::number(gotUnion, 'f', 9)));

    const RingSet pa(a);
    const RingSet pb(b);
    QCOMPARE(LandTable::detail::uncoveredArea(pa, pb), gotUncovered);
    QCOMPARE(LandTable::detail::interArea(pa, pb), gotInter);
    QCOMPARE(LandTable::detail::unionArea(pa), gotUnion);
    compareSplits(a, b);
    compareSplits(b, a);
}

void TestRingArea::againstGeos_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("trials");
    QTest::addColumn<unsigned>("seed");

    QTest::newRow("simple rings, overlapping") << QStringLiteral("stars") << 60 << 11u;
    QTest::newRow("self-crossing rings") << QStringLiteral("tangles") << 60 << 23u;
    QTest::newRow("rings winding twice") << QStringLiteral("twice") << 60 << 29u;
    QTest::newRow("rectilinear rings on a 1 m grid") << QStringLiteral("blocks") << 60 << 37u;
    QTest::newRow("smooth 50000-vertex perimeter against 20 features") << QStringLiteral("perimeter") << 1 << 41u;
    QTest::newRow("quads sharing whole sides, also between the lists") << QStringLiteral("shared") << 20 << 43u;
    QTest::newRow("many sides through one vertex, some level") << QStringLiteral("fan") << 20 << 47u;
    QTest::newRow("rings run round twice over the same vertices") << QStringLiteral("retraced") << 20 << 61u;
    QTest::newRow("overlapping collinear sides of different rings") << QStringLiteral("collinear") << 20 << 67u;
    QTest::newRow("150 squares stacked on 30 m") << QStringLiteral("dense") << 6 << 71u;
    QTest::newRow("600 rings packed 40 deep into 200 m") << QStringLiteral("crowd") << 4 << 73u;
    QTest::newRow("600 rectangles on a 1 m grid packed 40 deep") << QStringLiteral("stacked") << 4 << 79u;
}

void TestRingArea::againstGeos()
{
    QFETCH(QString, kind);
    QFETCH(int, trials);
    QFETCH(unsigned, seed);

    Geos geos;
    Generator gen(seed);
    for (int t = 0; t < trials; ++t) {
        RingList a;
        RingList b;
        if (kind == QLatin1String("perimeter")) {
            a.append(RealisticProperty::blob(E0 + 1500, N0 + 1500, 1200, 50000, 0.4, 0.12));
            // Features spread over the property and across its edge, some overlapping.
            for (int i = 0; i < 20; ++i)
                b.append(gen.star(3000));
        } else if (kind == QLatin1String("shared") || kind == QLatin1String("fan") ||
                   kind == QLatin1String("retraced") || kind == QLatin1String("collinear") ||
                   kind == QLatin1String("dense") || kind == QLatin1String("crowd") ||
                   kind == QLatin1String("stacked")) {
            gen.degenerate(kind, a, b);
        } else {
            a = gen.rings(kind, 1, 5, 1000);
            b = gen.rings(kind, 0, 5, 1000);
        }

        const auto ua = geos.evenOddUnion(a);
        const auto ub = geos.evenOddUnion(b);
        const double expUnion = geos.area(ua);
        const double expUncovered = geos.area(geos.difference(ua, ub));
        const double expInter = geos.area(geos.intersection(ua, ub));
        QVERIFY(std::isfinite(expUnion) && std::isfinite(expUncovered) && std::isfinite(expInter));

        const double gotUncovered = UsageTable::uncoveredArea(a, b);
        const double gotInter = LandTable::detail::interArea(a, b);
        const double gotUnion = LandTable::detail::unionArea(a);

        // Relative to the size of the figures measured, so that a small
        // intersection of large rings is held to the same absolute standard.
        const double scale = std::max(1.0, expUnion + geos.area(ub));
        const QString where = QStringLiteral("trial %1: ").arg(t);
        QVERIFY2(std::abs(gotUnion - expUnion) <= 1e-9 * scale,
                 qPrintable(where + QString::number(gotUnion, 'f', 6) + " vs " + QString::number(expUnion, 'f', 6)));
        QVERIFY2(std::abs(gotUncovered - expUncovered) <= 1e-9 * scale,
                 qPrintable(where + QString::number(gotUncovered, 'f', 6) + " vs " +
                            QString::number(expUncovered, 'f', 6)));
        QVERIFY2(std::abs(gotInter - expInter) <= 1e-9 * scale,
                 qPrintable(where + QString::number(gotInter, 'f', 6) + " vs " + QString::number(expInter, 'f', 6)));

        // The prepared form gives the very same numbers, also where it lets a
        // caller skip a pair whose boxes do not meet.
        const RingSet pa(a);
        const RingSet pb(b);
        const double preparedUnion = LandTable::detail::unionArea(pa);
        QCOMPARE(preparedUnion, gotUnion);
        QCOMPARE(LandTable::detail::uncoveredArea(pa, pb), gotUncovered);
        QCOMPARE(LandTable::detail::interArea(pa, pb), gotInter);
        if (!pa.box().meets(pb.box())) {
            QCOMPARE(gotUncovered, gotUnion);
            QCOMPARE(gotInter, 0.0);
        }
        compareSplits(a, b);
    }
}

void TestRingArea::joinCopiesInOrder()
{
    const RingList first{rect(0, 0, 10, 10), rect(20, 0, 10, 10)};
    const RingList empty;
    const RingList second{rect(40, 0, 10, 10)};
    const RingList joined = LandTable::detail::join({&first, &empty, &second});
    QCOMPARE(joined, (RingList{first[0], first[1], second[0]}));
    QCOMPARE(LandTable::detail::join({}), RingList{});
}

void TestRingArea::rings_data()
{
    QTest::addColumn<QStringList>("layers");
    QTest::addColumn<UsageTable::Input>("input");
    QTest::addColumn<RingList>("expected");
    QTest::addColumn<int>("openAdded");
    QTest::addColumn<double>("area");

    const Ring square = rect(0, 0, 1000, 1000);
    // The same square with its last vertex 0.005 short of the first, along a side
    // that is not horizontal.
    Ring gapped = square;
    gapped.last() = QPointF(E0, N0 + 0.005);
    Ring wide = square;
    wide.last() = QPointF(E0, N0 + 0.02);
    const Ring triangle{{E0, N0}, {E0 + 100, N0}, {E0 + 50, N0 + 80}};
    const Ring small = rect(2000, 0, 10, 10);
    const auto input = [](const QVector<UsageTable::Polyline>& lines, const QStringList& on) {
        UsageTable::Input in;
        in.polylines = lines;
        for (const UsageTable::Polyline& l : lines) {
            if (!in.layers.contains(l.layer))
                in.layers.append(l.layer);
        }
        in.layersOn = on;
        return in;
    };

    QTest::newRow("layers matched by key, switched on by exact name")
        << QStringList{"Reserva Legal"}
        << input({{square, "reserva_legal"}, {small, "RESERVA LEGAL"}, {small, "Reserva Legal 2"}},
                 {"reserva_legal", "RESERVA LEGAL", "Reserva Legal 2"})
        << RingList{square, small} << 0 << 1000100.0;
    QTest::newRow("switched-off layer is neither taken nor counted")
        << QStringList{"Reserva Legal"}
        << input({{square, "Reserva Legal"}, {triangle, "reserva legal"}}, {"Reserva legal"}) << RingList{} << 0
        << 0.0;
    QTest::newRow("no layer switched on") << QStringList{"APP"} << input({{square, "APP"}}, {}) << RingList{} << 0
                                          << 0.0;
    QTest::newRow("open polylines counted, drawing order kept")
        << QStringList{"APP", "  ", "app"}
        << input({{small, "APP"}, {triangle, "APP"}, {square, "APP"}, {Ring{{E0, N0}, {E0 + 5, N0}}, "APP"}},
                 {"APP"})
        << RingList{small, square} << 2 << 1000100.0;
    QTest::newRow("ends 0.005 apart are closed exactly")
        << QStringList{"Pasto"} << input({{gapped, "Pasto"}}, {"Pasto"}) << RingList{square} << 0 << 1000000.0;
    QTest::newRow("ends 0.02 apart stay open")
        << QStringList{"Pasto"} << input({{wide, "Pasto"}}, {"Pasto"}) << RingList{} << 1 << 0.0;
    QTest::newRow("non-finite end is open")
        << QStringList{"Pasto"}
        << input({{Ring{{E0, N0}, {E0 + 10, N0}, {E0 + 10, N0 + 10}, {qQNaN(), N0}}, "Pasto"}}, {"Pasto"})
        << RingList{} << 1 << 0.0;
    QTest::newRow("blank names only: nothing counted")
        << QStringList{"", " \t"} << input({{triangle, ""}}, {""}) << RingList{} << 0 << 0.0;
}

void TestRingArea::rings()
{
    QFETCH(QStringList, layers);
    QFETCH(UsageTable::Input, input);
    QFETCH(RingList, expected);
    QFETCH(int, openAdded);
    QFETCH(double, area);

    int counter = 3;  // callers add the counts of several calls into one counter
    const RingList got = LandTable::rings(input, layers, &counter);
    QCOMPARE(got, expected);
    QCOMPARE(counter, 3 + openAdded);
    QCOMPARE(LandTable::rings(input, layers, nullptr), expected);
    QVERIFY(std::abs(LandTable::detail::unionArea(got) - area) <= 1e-6);
    // A ring the drawing closes exactly is handed on as the snapshot's own data:
    // the computation finds what it prepared for it again by that data.
    for (const Ring& r : got) {
        const bool drawnSo = std::any_of(input.polylines.cbegin(), input.polylines.cend(),
                                         [&r](const UsageTable::Polyline& l) { return l.points == r; });
        const bool shared = std::any_of(input.polylines.cbegin(), input.polylines.cend(),
                                        [&r](const UsageTable::Polyline& l) { return l.points.constData() == r.constData(); });
        QCOMPARE(shared, drawnSo);
    }
}

void TestRingArea::tableAgainstGeos_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<DrawingEdits>("edits");  // none: three vertices moved by up to 3 m
    QTest::newRow("packed into a corner and across the perimeter") << QStringLiteral("corner") << 51u << DrawingEdits{};
    QTest::newRow("strips crossing every parcel") << QStringLiteral("comb") << 53u << DrawingEdits{};
    QTest::newRow("squares nested across the layers") << QStringLiteral("nested") << 57u << DrawingEdits{};
    QTest::newRow("spread, simple and rectilinear") << QStringLiteral("spread") << 59u << DrawingEdits{};
    QTest::newRow("two crowds, measured in bands") << QStringLiteral("crowds") << 61u << DrawingEdits{};
    QTest::newRow("1600 parcels packed 40 deep into 150 m") << QStringLiteral("packed") << 63u << DrawingEdits{};
    QTest::newRow("rings inside others, touching, in a bow-tie, in a ring traced twice")
        << QStringLiteral("buried") << 65u << DrawingEdits{};
    QTest::newRow("the ring inside its holder moved out of it")
        << QStringLiteral("buried") << 65u << DrawingEdits{[](UsageTable::Input& in) {
               for (QPointF& p : in.polylines[kBuriedMoved].points)
                   p += QPointF(150, 0);
           }};
    QTest::newRow("the holder's vertex moved into the ring it holds")
        << QStringLiteral("buried") << 65u << DrawingEdits{[](UsageTable::Input& in) {
               in.polylines[kBuriedMoved - 1].points[2] = QPointF(E0 + 200, N0 + 200);
           }};
    QTest::newRow("rings inside rings of other layers, touching, in a ring traced twice")
        << QStringLiteral("across") << 67u << DrawingEdits{};
    QTest::newRow("the ring inside the reserve moved out of it")
        << QStringLiteral("across") << 67u << DrawingEdits{[](UsageTable::Input& in) {
               for (QPointF& p : in.polylines[kAcrossMoved].points)
                   p += QPointF(0, 170);
           }};
    QTest::newRow("the ring inside the reserve moved onto its side")
        << QStringLiteral("across") << 67u << DrawingEdits{[](UsageTable::Input& in) {
               for (QPointF& p : in.polylines[kAcrossMoved].points)
                   p += QPointF(0, 100 - Geometria::boxOf(in.polylines[kAcrossMoved].points).y1 + N0 + 200);
           }};
    QTest::newRow("the bow-tie's lobe pulled across the ring in it")
        << QStringLiteral("buried") << 65u << DrawingEdits{[](UsageTable::Input& in) {
               in.polylines[kBuriedBowTie].points[3] = QPointF(E0 + 640, N0 + 205);
           }};
}

// The table through the window's cache, on layouts where parcels meet many
// others, against GEOS; then one vertex moved and the table taken again
// through the same cache, which must find what it keeps only where the rings
// it depends on are unchanged: the same figures as GEOS, and as a computation
// without a cache, to the last bit.
void TestRingArea::tableAgainstGeos()
{
    QFETCH(QString, kind);
    QFETCH(unsigned, seed);
    QFETCH(DrawingEdits, edits);

    Geos geos;
    Generator gen(seed);
    const UsageTable::Input first = tableLayout(kind, gen);
    UsageTable::Input moved = first;
    const UsageTable::Input* const order[] = {&first, &moved, &first};
    for (int k = 1; edits.isEmpty() && k <= 3; ++k) {
        UsageTable::Polyline& p = moved.polylines[moved.polylines.size() * k / 4];
        p.points[1] += QPointF(gen.uniform(-3, 3), gen.uniform(-3, 3));
    }
    for (const DrawingEdit& edit : edits)
        edit(moved);

    LandTable::Cache cache;
    const LandTable::Config config;
    // GEOS measures each drawing once; the sanitizer build pays for it.
    const std::vector<std::pair<QString, double>> expectedOf[] = {geosTable(geos, first), geosTable(geos, moved)};
    for (const UsageTable::Input* in : order) {
        const LandTable::Result cached = LandTable::compute(*in, config, &cache);
        const QString differs = firstDifference(cached, LandTable::compute(*in, config));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const auto ours = ourTable(cached);
        const auto& expected = expectedOf[in == &moved ? 1 : 0];
        QCOMPARE(ours.size(), expected.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const double tolerance = 1e-7 + 1e-9 * std::abs(expected[i].second);
            QVERIFY2(std::abs(ours[i].second - expected[i].second) <= tolerance,
                     qPrintable(ours[i].first + QStringLiteral(": ") + QString::number(ours[i].second, 'f', 9) +
                                QStringLiteral(" ha, GEOS ") + QString::number(expected[i].second, 'f', 9)));
        }
    }
}

// Whether the box of polyline i holds the box of no other polyline of its
// layer, so that it lies inside none and every measure of its layer reads it.
bool heldByNone(const UsageTable::Input& in, int i)
{
    const Geometria::Box box = Geometria::boxOf(in.polylines[i].points);
    for (int j = 0; j < in.polylines.size(); ++j) {
        const Geometria::Box other = Geometria::boxOf(in.polylines[j].points);
        if (j != i && in.polylines[j].layer == in.polylines[i].layer && other.x0 <= box.x0 && other.y0 <= box.y0 &&
            other.x1 >= box.x1 && other.y1 >= box.y1)
            return false;
    }
    return true;
}

// The index of a polyline on the layer (any layer when empty) in the middle
// of the first crowd of the crowds layout; with `exposed`, the first there
// that lies inside no other polyline of its layer.
int middleOn(const UsageTable::Input& in, const QString& layer, bool exposed = false)
{
    for (int i = kCrowd / 2; i < in.polylines.size(); ++i) {
        if ((layer.isEmpty() || in.polylines[i].layer == layer) && (!exposed || heldByNone(in, i)))
            return i;
    }
    return -1;
}

// A copy of polyline i scaled about the mean of its vertices, then moved by
// `by` of its box's widths: at half and unmoved, inside it when it is convex.
UsageTable::Polyline scaled(const UsageTable::Input& in, int i, double factor = 0.5, double by = 0)
{
    UsageTable::Polyline p = in.polylines[i];
    const Geometria::Box box = Geometria::boxOf(p.points);
    QPointF centre;
    for (int k = 0; k + 1 < p.points.size(); ++k)
        centre += p.points[k] / double(p.points.size() - 1);
    for (QPointF& q : p.points)
        q = centre + (q - centre) * factor + QPointF(by * (box.x1 - box.x0), 0);
    return p;
}

// Polyline i of the input moved by `by` of its box's widths.
void shifted(UsageTable::Input& in, int i, double by)
{
    in.polylines[i] = scaled(in, i, 1.0, by);
}

// The second vertex of middleOn(layer, exposed) moved by `by`.
DrawingEdit vertexMoved(const QString& layer, QPointF by, bool exposed = false)
{
    return [layer, by, exposed](UsageTable::Input& in) { in.polylines[middleOn(in, layer, exposed)].points[1] += by; };
}

// The columns of both tables of edits below.
void addEditColumns()
{
    QTest::addColumn<DrawingEdits>("edits");
    QTest::addColumn<double>("share");  // of the rings the first computation read, at most
    QTest::addColumn<bool>("scans");    // whether the last edit makes it scan at all
}

// Edits of the crowds layout, where the measures are taken in bands, each
// followed by a computation through the cache: the table is the one of a
// computation without it, to the last bit, and what the last edit makes it
// scan again is a small part of the first computation's scans (counted in
// rings read), for the bands the edited rings do not reach are found again.
void TestRingArea::cacheAfterEdits_data()
{
    addEditColumns();
    const int inFirst = kCrowd / 2;
    // The first parcel on the vegetation, the one moved, and the one deleted lie
    // inside others of their layer, before and after: no measure reads them.
    QTest::newRow("vertex moved 1 cm") << DrawingEdits{vertexMoved(kTableLayers[0], QPointF(0.01, 0.01))} << 0.15
                                       << false;
    QTest::newRow("vertex moved 120 m, across band cuts")
        << DrawingEdits{vertexMoved(kTableLayers[0], QPointF(0, 120))} << 0.25 << true;
    // The parcel then reaches parcels of the other crowd: their clusters are one.
    QTest::newRow("vertex pulled into the other crowd")
        << DrawingEdits{vertexMoved(kTableLayers[0], QPointF(1100, 1000))} << 0.6 << true;
    QTest::newRow("parcel moved into the other crowd") << DrawingEdits{[](UsageTable::Input& in) {
        for (QPointF& p : in.polylines[inFirst].points)
            p += QPointF(1100, 1000);
    }} << 0.25 << false;
    QTest::newRow("parcel deleted") << DrawingEdits{[](UsageTable::Input& in) { in.polylines.removeAt(inFirst); }}
                                    << 0.1 << false;
    QTest::newRow("parcel added") << DrawingEdits{[](UsageTable::Input& in) {
        in.polylines.insert(inFirst, UsageTable::Polyline{turnedSquare(420, 380, 30, 0.4), kTableLayers[2]});
    }} << 0.25 << true;
    // The vegetation's bands against the reserve are kept while that measure
    // is, however many computations find the measure whole.
    QTest::newRow("reserve edited after edits elsewhere")
        << DrawingEdits{vertexMoved(kTableLayers[0], QPointF(0.5, 0)), vertexMoved(kTableLayers[3], QPointF(0.5, 0)),
                        vertexMoved(kTableLayers[3], QPointF(0, 0.5)), vertexMoved(kTableLayers[3], QPointF(0.5, 0)),
                        vertexMoved(kTableLayers[1], QPointF(0.01, 0.01))}
        << 0.1 << true;
}

// Two tables of one test, so that each test function stays well within the
// test runner's time limit under the sanitizers.
void TestRingArea::cacheAfterEditsOfWhatLiesInside_data()
{
    addEditColumns();
    const int inFirst = kCrowd / 2;
    // The same edits of parcels that every measure of their layer reads.
    QTest::newRow("vertex of a parcel inside none moved 1 cm")
        << DrawingEdits{vertexMoved(kTableLayers[0], QPointF(0.01, 0.01), true)} << 0.15 << true;
    QTest::newRow("parcel inside none deleted") << DrawingEdits{[](UsageTable::Input& in) {
        in.polylines.removeAt(middleOn(in, QString(), true));
    }} << 0.13 << true;
    // A ring inside another of its layer adds nothing to its union: each
    // measure reads the same rings as before, and is found again.
    QTest::newRow("parcel added inside a parcel of its layer") << DrawingEdits{[](UsageTable::Input& in) {
        in.polylines.insert(inFirst, scaled(in, middleOn(in, kTableLayers[0], true)));
    }} << 0.0 << false;
    QTest::newRow("parcel added inside another, then moved across its side")
        << DrawingEdits{[](UsageTable::Input& in) { in.polylines.append(scaled(in, middleOn(in, kTableLayers[1], true))); },
                        [](UsageTable::Input& in) { shifted(in, in.polylines.size() - 1, 1.0); }}
        << 0.25 << true;
    // An edit changes what lies inside what through the rings it moves: the
    // parcel inside a moved one lies inside nothing after, and the one a moved
    // ring comes to hold lies inside it.
    QTest::newRow("parcel holding another moved off it")
        << DrawingEdits{[](UsageTable::Input& in) { in.polylines.append(scaled(in, middleOn(in, kTableLayers[1], true))); },
                        [](UsageTable::Input& in) { shifted(in, middleOn(in, kTableLayers[1], true), 1.5); }}
        << 0.25 << true;
    QTest::newRow("parcel moved over one it did not hold")
        << DrawingEdits{[](UsageTable::Input& in) {
                            in.polylines.append(scaled(in, middleOn(in, kTableLayers[2], true), 2.0, 3.0));
                        },
                        [](UsageTable::Input& in) { shifted(in, in.polylines.size() - 1, -1.5); }}
        << 0.35 << true;
}

void TestRingArea::cacheAfterEdits()
{
    QFETCH(DrawingEdits, edits);
    QFETCH(double, share);
    QFETCH(bool, scans);
    Generator gen(61);
    const UsageTable::Input first = tableLayout(QStringLiteral("crowds"), gen);
    const LandTable::Config config;
    LandTable::Cache cache;
    const LandTable::Result before = LandTable::compute(first, config, &cache);
    const qint64 firstScanned = cache.counts().scanned;
    UsageTable::Input edited = first;
    LandTable::Cache::Counts was;
    for (const DrawingEdit& edit : edits) {
        edit(edited);
        was = cache.counts();
        const LandTable::Result after = LandTable::compute(edited, config, &cache);
        const QString differs = firstDifference(after, LandTable::compute(edited, config));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
    const LandTable::Cache::Counts now = cache.counts();
    const double again = double(now.scanned - was.scanned) / double(firstScanned);
    QCOMPARE(now.measures > was.measures, scans);
    QVERIFY2(again <= share, qPrintable(QString::number(again)));
    // And back: the first table again, through the same cache.
    QCOMPARE(firstDifference(LandTable::compute(first, config, &cache), before), QString());
}

void TestRingArea::cacheAfterEditsOfWhatLiesInside()
{
    cacheAfterEdits();
}

QTEST_GUILESS_MAIN(TestRingArea)
#include "tst_ringarea.moc"
