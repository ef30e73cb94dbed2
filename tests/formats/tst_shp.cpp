// Polygon checks and the UTM conversion, against PROJ and GEOS.
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <geos_c.h>

#include <cmath>

#include "formats/ShpExport.h"
#include "TestTools.h"

using ShpExport::Ring;
using Rings = QList<Ring>;

// Checks the polygon test and the UTM conversion of ShpExport against hand-made cases and against
// outside judges: GEOS for crossings and overlaps, the cs2cs tool for coordinates and gdalsrsinfo
// for the projection text. Small builders make closed rings at real map coordinates, and the
// tables and the random layers are both put together from them. Warnings are compared as whole
// sentences, so a change of wording breaks these tests too. The declaration lets a list of rings
// be a column of a test table.
Q_DECLARE_METATYPE(Rings)

namespace {

// Around 7400000 neighbouring doubles are about 1e-9 m apart, so computed points on a slanted side
// miss it by about that much. Cases near zero would hide this rounding.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// Drawing points at real UTM magnitudes.
QPointF at(double x, double y) { return QPointF(E0 + x, N0 + y); }

// Takes local metres and shifts them to the UTM origin above. With close set to false the last
// point stays as given, for lines left open or closed only nearly.
Ring ring(std::initializer_list<std::pair<double, double>> pts, bool close = true)
{
    Ring r;
    for (const auto& p : pts)
        r.append(at(p.first, p.second));
    if (close)
        r.append(r.first());
    return r;
}

// Corner x, y is the lower left one, and the ring runs counter-clockwise.
Ring square(double x, double y, double side) { return ring({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}); }

// The same closed ring from another start vertex, optionally run backwards.
Ring reordered(const Ring& closed, int start, bool reverse)
{
    // The closing point is taken off first, or it would end up as a repeated vertex in the middle.
    // Reversal comes before the shift, so start counts in the reversed list: A B C D with start 2
    // and reverse becomes D C B A, then B A D C, closed again with B.
    Ring corners = closed.mid(0, closed.size() - 1);
    if (reverse)
        std::reverse(corners.begin(), corners.end());
    Ring out;
    for (int i = 0; i < corners.size(); ++i)
        out.append(corners[(start + i) % corners.size()]);
    out.append(out.first());
    return out;
}

Ring circle(double cx, double cy, double radius, int n)
{
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        r.append(at(cx + radius * std::cos(a), cy + radius * std::sin(a)));
    }
    // Copies the first point instead of computing the angle 2π, whose rounding could leave the
    // ends slightly apart.
    r.append(r.first());
    return r;
}

// Polygon numbers in both messages start at 1.
QString loop(int n) { return QStringLiteral("o polígono %1 se cruza (laço) — o CAR pode recusar").arg(n); }
QString overlap(int a, int b) { return QStringLiteral("os polígonos %1 e %2 se sobrepõem").arg(a).arg(b); }

// GEOS as the judge of simplicity and of overlap (intersection of positive area).
class Geos {
public:
    // Holds its own GEOS context, which every call below needs; geometries must be destroyed
    // before this object goes.
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    GEOSGeometry* polygon(const Ring& r) const
    {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, unsigned(r.size()), 2);
        for (int i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h_, seq, unsigned(i), r[i].x(), r[i].y());
        // The ring takes over the coordinate sequence and the polygon takes over the ring, so the
        // caller frees only the polygon. GEOS accepts the ring only if its first and last points
        // are equal.
        return GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, seq), nullptr, 0);
    }
    bool simple(const GEOSGeometry* poly) const
    {
        // GEOS answers 2 when a call fails, so comparing with 1 keeps an error from counting as
        // yes. The exterior ring still belongs to the polygon and must not be destroyed.
        return GEOSisSimple_r(h_, GEOSGetExteriorRing_r(h_, poly)) == 1 && GEOSisValid_r(h_, poly) == 1;
    }
    double interArea(const GEOSGeometry* a, const GEOSGeometry* b) const
    {
        GEOSGeometry* g = GEOSIntersection_r(h_, a, b);
        // Stays -1 when GEOS cannot intersect the two, which the caller tells apart from a true
        // area of 0.
        double area = -1;
        if (g) {
            GEOSArea_r(h_, g, &area);
            GEOSGeom_destroy_r(h_, g);
        }
        return area;
    }
    // True for overlapping polygons as well as for those that merely meet; the caller rules out
    // the overlaps.
    bool touches(const GEOSGeometry* a, const GEOSGeometry* b) const { return GEOSIntersects_r(h_, a, b) == 1; }
    void destroy(GEOSGeometry* g) const { GEOSGeom_destroy_r(h_, g); }

private:
    GEOSContextHandle_t h_;
};

// A random layer: parcels of a jittered grid whose shared sides are the same
// vertex lists in both neighbours (some with a T-junction vertex on one side
// only), random start vertices and directions, plus loose star-shaped rings
// that may overlap anything, duplicates and scribbles that cross themselves.
Rings randomLayer(QRandomGenerator& rng)
{
    auto uni = [&](double lo, double hi) { return lo + (hi - lo) * rng.generateDouble(); };
    // Two to four columns and rows.
    const int cols = 2 + int(rng.bounded(3)), rows = 2 + int(rng.bounded(3));
    const double cell = uni(80, 400);
    const double ox = uni(-2000, 2000), oy = uni(-2000, 2000);
    QList<QList<QPointF>> node(rows + 1, QList<QPointF>(cols + 1));
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            // Border nodes stay on the grid and inner ones move by up to 0.3 of a cell each way.
            // Two neighbours thus keep at least 0.4 of a cell between them, so no side shrinks to
            // nothing.
            const bool edge = r == 0 || c == 0 || r == rows || c == cols;
            const double j = edge ? 0 : cell * 0.3;
            node[r][c] = at(ox + c * cell + uni(-j, j), oy + r * cell + uni(-j, j));
        }
    // Intermediate vertices of each side, keyed by its two nodes.
    auto sidePoints = [&](QPointF a, QPointF b) {
        Ring pts;
        // Zero to three points, evenly spaced along the side (for three, at 1/4, 1/2 and 3/4) and
        // each pushed square to it by up to a tenth of a cell.
        const int k = int(rng.bounded(4));
        for (int i = 1; i <= k; ++i) {
            const double t = double(i) / (k + 1);
            const double wob = uni(-0.1, 0.1) * cell;
            const double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
            pts.append(QPointF(a.x() + t * dx - wob * dy / len, a.y() + t * dy + wob * dx / len));
        }
        return pts;
    };
    QHash<QString, Ring> sides;
    auto side = [&](int r0, int c0, int r1, int c1) {
        // Both neighbours of a side must find the same entry though they walk it in opposite
        // directions. The key therefore names the lower node first: going from 1,1 to 1,0 looks up
        // "1,0-1,1" and gets the stored points reversed.
        const bool fwd = r0 < r1 || (r0 == r1 && c0 < c1);
        const QString key = fwd ? QStringLiteral("%1,%2-%3,%4").arg(r0).arg(c0).arg(r1).arg(c1)
                                : QStringLiteral("%1,%2-%3,%4").arg(r1).arg(c1).arg(r0).arg(c0);
        // The random points are drawn once per side; the second neighbour reuses them, so the
        // shared vertices are equal to the last bit.
        if (!sides.contains(key))
            sides[key] = fwd ? sidePoints(node[r0][c0], node[r1][c1]) : sidePoints(node[r1][c1], node[r0][c0]);
        Ring pts = sides[key];
        if (!fwd)
            std::reverse(pts.begin(), pts.end());
        return pts;
    };
    Rings layer;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Leaves out about one cell in six, so some sides have no neighbour.
            if (rng.bounded(6) == 0)
                continue;
            Ring p;
            // The first corner is repeated at the end so that side s always runs from entry s to
            // entry s + 1.
            const int corner[5][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}, {r, c}};
            for (int s = 0; s < 4; ++s) {
                const QPointF a = node[corner[s][0]][corner[s][1]];
                const QPointF b = node[corner[s + 1][0]][corner[s + 1][1]];
                p.append(a);
                const Ring mid = side(corner[s][0], corner[s][1], corner[s + 1][0], corner[s + 1][1]);
                // Only a side without intermediate points gets it, so the extra vertex lies on the
                // straight line between the nodes, up to rounding.
                if (mid.isEmpty() && rng.bounded(4) == 0)
                    p.append((a + b) / 2);  // a vertex the neighbour does not have
                p.append(mid);
            }
            p.append(p.first());
            // The last point repeats the first, so the start is drawn among the others only.
            layer.append(reordered(p, int(rng.bounded(quint32(p.size() - 1))), rng.bounded(2) == 1));
        }
    const double w = cols * cell, h = rows * cell;
    // Up to four stars, with centres as far as a fifth of the grid's width or height outside it.
    for (int s = int(rng.bounded(5)); s > 0; --s) {
        const double cx = ox + uni(-0.2, 1.2) * w, cy = oy + uni(-0.2, 1.2) * h, rad = uni(0.05, 0.6) * cell;
        const int n = 5 + int(rng.bounded(25));
        Ring star;
        for (int i = 0; i < n; ++i) {
            // The angle only grows and the radius stays positive, so a star never crosses itself,
            // however ragged it is.
            const double a = 2 * M_PI * i / n, rr = rad * uni(0.4, 1.0);
            star.append(QPointF(E0 + cx + rr * std::cos(a), N0 + cy + rr * std::sin(a)));
        }
        star.append(star.first());
        layer.append(reordered(star, 0, rng.bounded(2) == 1));
    }
    if (!layer.isEmpty() && rng.bounded(3) == 0) {
        const Ring& original = layer[int(rng.bounded(quint32(layer.size())))];
        // The reordered copy is complete before append can move the list's storage, so the
        // reference is no longer needed by then.
        layer.append(reordered(original, int(rng.bounded(quint32(original.size() - 1))), rng.bounded(2) == 1));
    }
    if (rng.bounded(3) == 0) {
        Ring scribble;
        // Six to eleven points scattered over the grid; GEOS decides later whether the outline
        // really crosses itself.
        for (int i = 0; i < 6 + int(rng.bounded(6)); ++i)
            scribble.append(QPointF(E0 + ox + uni(0, w), N0 + oy + uni(0, h)));
        scribble.append(scribble.first());
        layer.append(scribble);
    }
    // Shuffle so that overlapping pairs come in every order.
    for (int i = int(layer.size()) - 1; i > 0; --i)
        layer.swapItemsAt(i, int(rng.bounded(quint32(i + 1))));
    return layer;
}

}  // namespace

// Each table function fills the rows for the test of the same name. The two tests without a table
// make their own input, one from random layers and one from a grid of coordinates.
class TstShp : public QObject {
    Q_OBJECT
private slots:
    void checkCases_data();
    void checkCases();
    void neighboursInEveryOrder_data();
    void neighboursInEveryOrder();
    void checkAgreesWithGeos();
    void utmAgreesWithProj();
    void utmExactOnCentralMeridian_data();
    void utmExactOnCentralMeridian();
    void prjIsIdentified_data();
    void prjIsIdentified();
};

void TstShp::checkCases_data()
{
    QTest::addColumn<Rings>("objects");
    QTest::addColumn<int>("polygons");
    QTest::addColumn<int>("openLines");
    QTest::addColumn<int>("degenerate");
    QTest::addColumn<QStringList>("warnings");

    const QPointF nan(std::nan(""), std::nan(""));
    const QPointF inf(std::numeric_limits<double>::infinity(), 0);

    QTest::newRow("nothing") << Rings{} << 0 << 0 << 0 << QStringList{};
    // Both count as degenerate and neither as an open line, as there are too few points for either
    // a line to close or a polygon.
    QTest::newRow("empty and two-point objects") << Rings{Ring{}, Ring{at(0, 0), at(10, 0)}} << 0 << 0 << 2 << QStringList{};
    // Half a micrometre apart counts as the same point, which leaves a triangle.
    QTest::newRow("repeated points dropped")
        << Rings{Ring{at(0, 0), at(0, 0.0000005), at(10, 0), at(10, 0), at(5, 8), at(0, 0)}} << 1 << 0 << 0 << QStringList{};
    // With the next row this brackets the closing tolerance: ends 5 mm apart are joined, ends 20
    // mm apart are not.
    QTest::newRow("ends 0.005 apart close") << Rings{ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.005, 0}}, false)} << 1
                                            << 0 << 0 << QStringList{};
    QTest::newRow("ends 0.02 apart stay open") << Rings{ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.02, 0}}, false)} << 0
                                               << 1 << 0 << QStringList{};
    // Once the near point is taken as the closing one, only two corners are left, so the ring is
    // degenerate and not open.
    QTest::newRow("two corners and a closing point") << Rings{ring({{0, 0}, {10, 0}, {0.004, 0}}, false)} << 0 << 0 << 1
                                                     << QStringList{};
    // Without its three bad vertices the first ring is a plain square of side 10. The second has
    // nothing left and takes no number, so the third object is polygon 2.
    QTest::newRow("non-finite vertices dropped")
        << Rings{Ring{at(0, 0), nan, at(10, 0), inf, at(10, 10), at(0, 10), QPointF(E0, std::nan("")), at(0, 0)},
                 Ring{nan, inf, nan}, square(5, 5, 10)}
        << 2 << 0 << 1 << QStringList{overlap(1, 2)};
    QTest::newRow("bow-tie") << Rings{ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}})} << 1 << 0 << 0 << QStringList{loop(1)};
    // The outline visits 10,10 twice but does not cross there, so no loop is reported.
    QTest::newRow("touches itself at a corner")
        << Rings{ring({{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}})} << 1 << 0 << 0
        << QStringList{};
    QTest::newRow("overlapping squares") << Rings{square(0, 0, 10), square(5, 5, 10)} << 2 << 0 << 0
                                         << QStringList{overlap(1, 2)};
    // No sides meet at all, so looking for crossing sides alone would miss this overlap.
    QTest::newRow("small inside large") << Rings{square(0, 0, 100), square(40, 40, 10)} << 2 << 0 << 0
                                        << QStringList{overlap(1, 2)};
    // The sides only run along each other or meet at their ends, so here too the overlap has to be
    // found without a true crossing.
    QTest::newRow("inside a corner, sharing two sides") << Rings{square(0, 0, 100), square(0, 0, 50)} << 2 << 0 << 0
                                                        << QStringList{overlap(1, 2)};
    // Every vertex of one lies on the outline of the other, so testing vertices for being strictly
    // inside finds nothing.
    QTest::newRow("the same parcel twice, other start and direction")
        << Rings{square(0, 0, 10), reordered(square(0, 0, 10), 2, true)} << 2 << 0 << 0 << QStringList{overlap(1, 2)};
    // The open triangle comes first in the list but takes no number, so the squares are 1 and 2.
    QTest::newRow("numbers count kept rings only")
        << Rings{ring({{0, 0}, {50, 0}, {50, 50}}, false), square(0, 0, 10), square(5, 5, 10)} << 2 << 1 << 0
        << QStringList{overlap(1, 2)};
    // The loop is in the last ring and is still reported before the overlap of the first two.
    QTest::newRow("self-crossing first, whatever the pair order")
        << Rings{square(0, 0, 10), square(5, 5, 10), ring({{100, 0}, {110, 10}, {110, 0}, {100, 10}})} << 3 << 0 << 0
        << QStringList{loop(3), overlap(1, 2)};
    QTest::newRow("touching corners") << Rings{square(0, 0, 10), square(10, 10, 10)} << 2 << 0 << 0 << QStringList{};
    QTest::newRow("part of a side shared") << Rings{square(0, 0, 10), square(10, 4, 10)} << 2 << 0 << 0 << QStringList{};
    QTest::newRow("neighbour's vertex on our side")
        << Rings{ring({{0, 0}, {33.3, 0}, {33.3, 71.7}, {0, 71.7}}),
                 ring({{33.3, 0}, {90, 0}, {90, 71.7}, {33.3, 71.7}, {33.3, 71.7 / 3}})}
        << 2 << 0 << 0 << QStringList{};
    QTest::newRow("slanted T-junction")
        << Rings{ring({{0, 0}, {100.3, 0}, {61.7, 100.9}, {0, 100.9}}),
                 ring({{100.3, 0}, {200, 0}, {200, 100.9}, {61.7, 100.9}, {(100.3 + 61.7) / 2, 100.9 / 2}})}
        << 2 << 0 << 0 << QStringList{};
    // Parcels split on the far side of a slanted boundary: the split corner lies on
    // the neighbour's side only up to rounding, at these magnitudes.
    for (double t : {0.1, 0.3, 0.37, 0.5, 0.61, 0.7, 0.9}) {
        // At t = 0.5 the split corner is 81, 50.45. The left parcel has no vertex there, while
        // both right-hand parcels do.
        const double tx = 100.3 + t * (61.7 - 100.3), ty = t * 100.9;
        QTest::addRow("split neighbours at %.2f of a slanted side", t)
            << Rings{ring({{0, 0}, {100.3, 0}, {61.7, 100.9}, {0, 100.9}}),
                     ring({{100.3, 0}, {200, 0}, {200, ty}, {tx, ty}}),
                     ring({{tx, ty}, {200, ty}, {200, 100.9}, {61.7, 100.9}})}
            << 3 << 0 << 0 << QStringList{};
    }
    // One ring with its hole reached by a bridge, as CAD drawings keep enclaves.
    const Ring keyhole = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 50}, {30, 70}, {70, 70},
                               {70, 30}, {30, 30}, {30, 50}, {0, 50}});
    // The path from 0,50 to 30,50 is walked in and out again, and must count neither as a loop nor
    // as a border that shuts the island in. The hole spans 30 to 70 both ways, exactly the
    // island's size.
    QTest::newRow("island filling a keyhole's hole") << Rings{keyhole, square(30, 30, 40)} << 2 << 0 << 0 << QStringList{};
    QTest::newRow("island inside a keyhole's hole") << Rings{square(35, 35, 20), keyhole} << 2 << 0 << 0 << QStringList{};
    // Lies between x 75 and 95, right of the hole, so it must be reported where the islands are
    // not.
    QTest::newRow("parcel on a keyhole's solid part") << Rings{keyhole, square(75, 10, 20)} << 2 << 0 << 0
                                                      << QStringList{overlap(1, 2)};
    // The vertex at 9,5 reaches 1 m over the shared side and cuts off a triangle of 5 square
    // metres.
    QTest::newRow("neighbours whose vertex pokes in")
        << Rings{square(0, 0, 10), ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}, {9, 5}})} << 2 << 0 << 0
        << QStringList{overlap(1, 2)};

    // A dense perimeter: the sweep must find the one loop and the one intruder.
    Ring big = circle(0, 0, 3000, 20000);
    Ring looped = big;
    // Swapping two neighbouring vertices makes the two sides around them cross, a loop about a
    // metre long among 20000 sides.
    std::swap(looped[12345], looped[12346]);
    // The second ring is inside, the third outside, and the fourth spans x 2970 to 3010 across the
    // perimeter at 3000, so only pairs 1, 2 and 1, 4 overlap.
    QTest::newRow("dense perimeter with parcels inside and out")
        << Rings{big, square(-100, -100, 200), square(4000, 0, 100), circle(2990, 0, 20, 50)} << 4 << 0 << 0
        << QStringList{overlap(1, 2), overlap(1, 4)};
    QTest::newRow("dense perimeter with one loop") << Rings{looped} << 1 << 0 << 0 << QStringList{loop(1)};
}

void TstShp::checkCases()
{
    QFETCH(Rings, objects);
    QFETCH(int, polygons);
    QFETCH(int, openLines);
    QFETCH(int, degenerate);
    QFETCH(QStringList, warnings);

    const ShpExport::Result r = ShpExport::check(objects);
    QCOMPARE(r.polygons, polygons);
    QCOMPARE(r.openLines, openLines);
    QCOMPARE(r.degenerate, degenerate);
    QCOMPARE(r.warnings, warnings);
    // The separate count must follow the same rules as the full check.
    QCOMPARE(ShpExport::countPolygons(objects), polygons);
}

void TstShp::neighboursInEveryOrder_data()
{
    QTest::addColumn<Ring>("a");
    QTest::addColumn<Ring>("b");

    // Each pair shares its common side vertex for vertex. The broken pair adds a bend there, so
    // the touching sides change direction halfway.
    const struct {
        const char* name;
        Ring a, b;
    } pairs[] = {
        {"straight", ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), ring({{100, 0}, {200, 0}, {200, 100}, {100, 100}})},
        {"slanted", ring({{0, 0}, {100.3, 0}, {61.7, 100.9}, {0, 100.9}}),
         ring({{100.3, 0}, {200, 0}, {200, 100.9}, {61.7, 100.9}})},
        {"broken", ring({{0, 0}, {100.3, 0}, {87.1, 40.2}, {61.7, 100.9}, {0, 100.9}}),
         ring({{100.3, 0}, {200, 0}, {200, 100.9}, {61.7, 100.9}, {87.1, 40.2}})},
    };
    // Tries each start vertex of both rings with each direction, as the answer must not depend on
    // how a ring was drawn. Bit 1 of dir reverses a and bit 2 reverses b; the straight pair alone
    // gives 4 × 4 × 4 = 64 rows.
    for (const auto& p : pairs)
        for (int sa = 0; sa < p.a.size() - 1; ++sa)
            for (int sb = 0; sb < p.b.size() - 1; ++sb)
                for (int dir = 0; dir < 4; ++dir)
                    QTest::addRow("%s %d %d %d", p.name, sa, sb, dir)
                        << reordered(p.a, sa, dir & 1) << reordered(p.b, sb, dir & 2);
}

void TstShp::neighboursInEveryOrder()
{
    QFETCH(Ring, a);
    QFETCH(Ring, b);
    QCOMPARE(ShpExport::check({a, b}).warnings, QStringList{});
    QCOMPARE(ShpExport::check({b, a}).warnings, QStringList{});
    // A real overlap of the same shapes is still one: b pushed 1 m into a.
    Ring moved = b;
    for (QPointF& p : moved)
        p.rx() -= 1;
    QCOMPARE(ShpExport::check({a, moved}).warnings, QStringList{overlap(1, 2)});
}

void TstShp::checkAgreesWithGeos()
{
    Geos geos;
    // A fixed seed, so a failing layer number points to the same layer on the next run.
    QRandomGenerator rng(20261215);
    int overlapsSeen = 0, loopsSeen = 0, adjacentSeen = 0;
    for (int layerNo = 0; layerNo < 300; ++layerNo) {
        const Rings layer = randomLayer(rng);
        const ShpExport::Result r = ShpExport::check(layer);
        // Every ring in a layer is closed and has at least three corners, so all are kept and
        // their numbers match their places in the list.
        QCOMPARE(r.polygons, int(layer.size()));

        QList<GEOSGeometry*> polys;
        QList<bool> simple;
        for (const Ring& ring : layer) {
            polys.append(geos.polygon(ring));
            simple.append(geos.simple(polys.last()));
        }
        for (int j = 0; j < layer.size(); ++j) {
            const bool warned = r.warnings.contains(loop(j + 1));
            QVERIFY2(warned == !simple[j], qPrintable(QStringLiteral("layer %1 ring %2").arg(layerNo).arg(j + 1)));
            loopsSeen += warned;
        }
        for (int j = 0; j < layer.size(); ++j)
            for (int k = j + 1; k < layer.size(); ++k) {
                // GEOS gives no dependable intersection for a ring that crosses itself, so such
                // pairs are left unjudged.
                if (!simple[j] || !simple[k])
                    continue;
                const double area = geos.interArea(polys[j], polys[k]);
                QVERIFY(area >= 0);
                // Rounding at these coordinates leaves slivers between true neighbours: a vertex
                // 1e-9 m off a side of 400 m makes about 2e-7 square metres, which must not count
                // as an overlap.
                const bool expected = area > 1e-6;
                const bool warned = r.warnings.contains(overlap(j + 1, k + 1));
                QVERIFY2(warned == expected, qPrintable(QStringLiteral("layer %1 rings %2 and %3, GEOS area %4")
                                                            .arg(layerNo)
                                                            .arg(j + 1)
                                                            .arg(k + 1)
                                                            .arg(area)));
                overlapsSeen += expected;
                // Counts pairs that meet without overlapping, the ones where a false warning is
                // most likely.
                adjacentSeen += !expected && geos.touches(polys[j], polys[k]);
            }
        for (GEOSGeometry* g : polys)
            geos.destroy(g);
    }
    // The corpus must exercise every kind of answer.
    QVERIFY(overlapsSeen > 50);
    // Without these minimums the test could pass on layers that hardly contain the cases it is
    // meant for.
    QVERIFY(loopsSeen > 20);
    QVERIFY(adjacentSeen > 200);
}

void TstShp::utmAgreesWithProj()
{
    // Eastings reach 700 km beyond the zone's central meridian; northings above
    // 10000000 lie north of the equator (Roraima, Amapá).
    const double eastings[] = {-200000, 100000, 166021.44, 300000, 499999.5, 500000, 640000, 833978.56, 1200000};
    const double northings[] = {5500000, 6200000, 6700000, 7400000, 8300000, 9300000, 9999999, 10000000, 10300000, 10580000};
    for (int zone = 18; zone <= 25; ++zone) {
        QByteArray input;
        QList<QPointF> points;
        for (double e : eastings)
            for (double n : northings) {
                // The odd fractions keep the points off round values. The same numbers go to the
                // tool with six decimals, far finer than the tolerance below.
                points.append(QPointF(e + 0.123, n + 0.456));
                input += QByteArray::number(points.last().x(), 'f', 6) + ' ' + QByteArray::number(points.last().y(), 'f', 6) + '\n';
            }
        // One run converts all 90 points of a zone. EPSG codes 31978 to 31985 are the southern
        // SIRGAS 2000 zones 18 to 25, and 4674 is the same datum in degrees.
        const TestTools::ToolRun run = TestTools::runTool(
            QStringLiteral("cs2cs"),
            {QStringLiteral("-f"), QStringLiteral("%.12f"), QStringLiteral("EPSG:%1").arg(31960 + zone), QStringLiteral("EPSG:4674")},
            input);
        QVERIFY2(run.ok(), run.err.constData());
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        // Results are matched to points by position, so a missing or extra line would shift all
        // that follow.
        QCOMPARE(lines.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const QList<QByteArray> f = lines[i].simplified().split(' ');
            QVERIFY(f.size() >= 2);
            // EPSG:4674 puts latitude first, while utmSouthToLonLat returns longitude as x.
            const double lat = f[0].toDouble(), lon = f[1].toDouble();
            const QPointF got = ShpExport::utmSouthToLonLat(points[i], zone);
            // 1e-8 of a degree is about a millimetre on the ground.
            QVERIFY2(std::abs(got.x() - lon) <= 1e-8 && std::abs(got.y() - lat) <= 1e-8,
                     qPrintable(QStringLiteral("zone %1 point %2 %3: %4 %5, PROJ %6 %7")
                                    .arg(zone)
                                    .arg(points[i].x(), 0, 'f', 3)
                                    .arg(points[i].y(), 0, 'f', 3)
                                    .arg(got.x(), 0, 'f', 10)
                                    .arg(got.y(), 0, 'f', 10)
                                    .arg(lon, 0, 'f', 10)
                                    .arg(lat, 0, 'f', 10)));
        }
    }
}

void TstShp::utmExactOnCentralMeridian_data()
{
    QTest::addColumn<QPointF>("eastNorth");
    QTest::addColumn<int>("zone");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");  // NaN: not exact
    // The central meridian of a zone is 6 × zone − 183 degrees, here −45, and northing 10000000 is
    // the equator in the southern grid. Both coordinates are therefore known without any tool.
    QTest::newRow("origin of zone 23") << QPointF(500000, 10000000) << 23 << -45.0 << 0.0;
    QTest::newRow("meridian of zone 22") << QPointF(500000, 7000000) << 22 << -51.0 << std::nan("");
    QTest::newRow("meridian of zone 18") << QPointF(500000, 9000000) << 18 << -75.0 << std::nan("");
}

void TstShp::utmExactOnCentralMeridian()
{
    QFETCH(QPointF, eastNorth);
    QFETCH(int, zone);
    QFETCH(double, lon);
    QFETCH(double, lat);
    const QPointF got = ShpExport::utmSouthToLonLat(eastNorth, zone);
    // QCOMPARE allows doubles a tiny relative difference, which shrinks to nothing at 0, so the
    // equator's latitude must come out as exactly 0.
    QCOMPARE(got.x(), lon);
    if (!std::isnan(lat))
        QCOMPARE(got.y(), lat);
}

void TstShp::prjIsIdentified_data()
{
    QTest::addColumn<bool>("geographic");
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("epsg");
    // The zone plays no part in the expected code of a geographic system; it only fills the
    // column.
    QTest::newRow("geographic") << true << 23 << QStringLiteral("EPSG:4674");
    for (int zone = 18; zone <= 25; ++zone)
        QTest::addRow("zone %d", zone) << false << zone << QStringLiteral("EPSG:%1").arg(31960 + zone);
}

void TstShp::prjIsIdentified()
{
    QFETCH(bool, geographic);
    QFETCH(int, zone);
    QFETCH(QString, epsg);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.prj")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ShpExport::prjText(geographic, zone).toLatin1());
    // Closing flushes the text to disk before the other program reads the file.
    f.close();
    const TestTools::ToolRun run = TestTools::runTool(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("epsg"), f.fileName()});
    QVERIFY2(run.ok(), run.err.constData());
    // The tool surrounds the code with line breaks, which must go before comparing.
    QCOMPARE(QString::fromLatin1(run.out.trimmed()), epsg);
}

QTEST_GUILESS_MAIN(TstShp)
#include "tst_shp.moc"
