// Polygon checks for the registry export: cleaning and classification of the
// drawing objects, self-crossings and overlaps between the kept rings.
//
// The crossing tests sweep over monotone chains of edges, each ring by itself
// and each pair of rings only where their boxes meet, so a dense perimeter, a
// comb of a million vertices in long thin fingers and a layer of hundreds of
// parcels are checked in a few tens of milliseconds at most. Two edges of one
// ring that touch without crossing are asked how the ring passes through the
// touching point, since a bow-tie may cross at one of its own vertices. The
// overlap test's point queries go through the shared edge index of each ring
// (Geometria::EdgeIndex), banded across the axis its edges are short in, so two
// combs interlocking finger by finger stay near-linear too.
#include "ShpExport.h"

#include "EdgeIndex.h"
#include "Geometria.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ShpExport {

namespace {

// Points this close are one point; a point this close to a line lies on it.
using Geometria::kSamePoint;
using Geometria::kCloseEnds;

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

double distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// distance(a, b) > kSamePoint; hypot is never below the larger leg, so most
// pairs are decided without it.
bool apart(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) > kSamePoint || std::abs(a.y() - b.y()) > kSamePoint || distance(a, b) > kSamePoint;
}

// Side of r with respect to the line through p and q: +1, -1, or 0 when r lies
// within kSamePoint of the line. The tolerance keeps a neighbour's vertex that
// sits on our side (a T-junction) from counting as a crossing through rounding.
int side(const QPointF& p, const QPointF& q, const QPointF& r)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double s = (r.y() - p.y()) * dx - (r.x() - p.x()) * dy;
    if (s * s <= kSamePoint * kSamePoint * (dx * dx + dy * dy))
        return 0;
    return s > 0 ? 1 : -1;
}

// Proper crossing: each segment's ends strictly on opposite sides of the other's
// line. Touching ends and collinear segments do not cross.
bool crosses(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    const int c1 = side(a, b, c);
    const int c2 = side(a, b, d);
    if (c1 == 0 || c2 == 0 || c1 == c2)
        return false;
    const int a1 = side(c, d, a);
    const int a2 = side(c, d, b);
    return a1 != 0 && a2 != 0 && a1 != a2;
}

double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b, double* param = nullptr)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    if (param)
        *param = t;
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

using Geometria::Box;
using Geometria::boxOf;

// Boxes that meet with positive area, as QRectF::intersects decides it.
bool boxesOverlap(const Box& a, const Box& b)
{
    return QRectF(QPointF(a.x0, a.y0), QPointF(a.x1, a.y1)).intersects(QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)));
}

// One ring's edges in the shared index, so that the point queries of the overlap test look at
// a few edges instead of all of them, for a comb of tall fingers as for long level sides.
class RingIndex {
public:
    explicit RingIndex(const Ring& ring) : index_(Geometria::Rings{ring}) {}

    const Box& box() const { return index_.box(); }

    // Within kSamePoint of an edge.
    bool onBoundary(const QPointF& p) const
    {
        Box near;
        near.add(p - QPointF(kSamePoint, kSamePoint));
        near.add(p + QPointF(kSamePoint, kSamePoint));
        return index_.anyEdgeMeeting(near, [&](const QPointF& a, const QPointF& c, int, int) {
            return distanceToSegment(p, a, c) <= kSamePoint;
        });
    }

    // Even-odd rule.
    bool inside(const QPointF& p) const { return index_.insideAny(p); }

    // Parameters along (a, b), strictly between its ends, of this ring's
    // vertices that lie on the segment.
    void verticesOn(const QPointF& a, const QPointF& b, std::vector<double>* params) const
    {
        const double len = distance(a, b);
        Box near;
        near.add(QPointF(std::min(a.x(), b.x()) - kSamePoint, std::min(a.y(), b.y()) - kSamePoint));
        near.add(QPointF(std::max(a.x(), b.x()) + kSamePoint, std::max(a.y(), b.y()) + kSamePoint));
        // Each vertex starts one edge, met once.
        index_.anyEdgeMeeting(near, [&](const QPointF& v, const QPointF&, int, int) {
            if (v.x() < near.x0 || v.x() > near.x1 || v.y() < near.y0 || v.y() > near.y1)
                return false;
            double t = 0;
            if (distanceToSegment(v, a, b, &t) <= kSamePoint && t * len > kSamePoint && (1 - t) * len > kSamePoint)
                params->push_back(t);
            return false;
        });
    }

private:
    Geometria::EdgeIndex index_;
};

enum class Probe { Inside, Boundary, Outside };

// Walks ring a's boundary, cut at every vertex of b that lies on it, and asks
// where each piece lies with respect to b. Without crossings each piece lies
// wholly inside, on or outside b, so its midpoint tells. Returns Inside at the
// first inside piece, Boundary when every piece lies on b's boundary (the same
// outline as b, or one lobe of it), Outside otherwise.
Probe probe(const Ring& a, const RingIndex& b)
{
    bool allOnBoundary = true;
    std::vector<double> cuts;
    const Box& bb = b.box();
    for (int i = 0; i + 1 < a.size(); ++i) {
        const QPointF& p = a[i];
        const QPointF& q = a[i + 1];
        if (std::max(p.x(), q.x()) < bb.x0 - kSamePoint || std::min(p.x(), q.x()) > bb.x1 + kSamePoint ||
            std::max(p.y(), q.y()) < bb.y0 - kSamePoint || std::min(p.y(), q.y()) > bb.y1 + kSamePoint) {
            allOnBoundary = false;
            continue;
        }
        cuts.assign(1, 0.0);
        b.verticesOn(p, q, &cuts);
        cuts.push_back(1.0);
        std::sort(cuts.begin(), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double t = (cuts[k] + cuts[k + 1]) / 2;
            const QPointF m(p.x() + t * (q.x() - p.x()), p.y() + t * (q.y() - p.y()));
            if (b.onBoundary(m))
                continue;
            allOnBoundary = false;
            if (b.inside(m))
                return Probe::Inside;
        }
    }
    return allOnBoundary ? Probe::Boundary : Probe::Outside;
}

// A point strictly inside the ring by the even-odd rule: the middle of the
// widest inside run of a horizontal line that passes through no vertex.
bool interiorPoint(const Ring& ring, QPointF* point)
{
    std::vector<double> ys;
    for (const QPointF& p : ring)
        ys.push_back(p.y());
    std::sort(ys.begin(), ys.end());
    double y = 0, gap = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i)
        if (ys[i + 1] - ys[i] > gap) {
            gap = ys[i + 1] - ys[i];
            y = (ys[i] + ys[i + 1]) / 2;
        }
    if (gap <= 0)
        return false;
    std::vector<double> xs;
    for (int i = 0; i + 1 < ring.size(); ++i) {
        const QPointF& u = ring[i];
        const QPointF& v = ring[i + 1];
        if ((u.y() > y) != (v.y() > y))
            xs.push_back((y - v.y()) * (u.x() - v.x()) / (u.y() - v.y()) + v.x());
    }
    std::sort(xs.begin(), xs.end());
    double width = 0;
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
        if (xs[i + 1] - xs[i] > width) {
            width = xs[i + 1] - xs[i];
            *point = QPointF((xs[i] + xs[i + 1]) / 2, y);
        }
    return width > 0;
}

bool interiorsMeet(const Ring& a, const RingIndex& ia, const Ring& b, const RingIndex& ib)
{
    const Probe ab = probe(a, ib);
    if (ab == Probe::Inside)
        return true;
    const Probe ba = probe(b, ia);
    if (ba == Probe::Inside)
        return true;
    if (ab != Probe::Boundary && ba != Probe::Boundary)
        return false;
    // One outline runs wholly along the other: the same parcel twice, one lobe of
    // a ring that touches itself, or an island filling the hole of a keyhole ring.
    // Only the last has its inside outside the other ring.
    QPointF p;
    const bool aOnB = ab == Probe::Boundary;
    return interiorPoint(aOnB ? a : b, &p) && (aOnB ? ib : ia).inside(p);
}

// Ring edges in monotone chains: runs of edges that never turn back along
// either axis, so that the box of any stretch of a chain is the box of the
// stretch's two end points. The crossing tests sweep over the chains' boxes and
// split two meeting chains in halves until single edges remain, so a long run
// of edges costs one entry in the sweep however many others it spans: the
// fingers of a comb and the long shared sides of neighbouring parcels stay cheap.
// Exactly the edge pairs whose boxes meet reach the crossing test, as in a
// sweep over single edges.
struct Chain {
    const QPointF* p;  // vertices p[0] .. p[n]
    int n;             // edges
    Box box;
    int ring;  // which ring of a pair
    const Ring* whole;  // the ring the vertices belong to
};

Box spanOf(const QPointF& a, const QPointF& b)
{
    return Box{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

std::vector<Chain> chainsOf(const Ring& ring, int which)
{
    std::vector<Chain> out;
    const auto sign = [](double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
    const auto add = [&](int from, int to) {
        out.push_back(Chain{&ring[from], to - from, spanOf(ring[from], ring[to]), which, &ring});
    };
    const int edges = int(ring.size()) - 1;
    int start = 0, sx = 0, sy = 0;
    for (int i = 0; i < edges; ++i) {
        const int dx = sign(ring[i + 1].x() - ring[i].x());
        const int dy = sign(ring[i + 1].y() - ring[i].y());
        if ((dx && sx && dx != sx) || (dy && sy && dy != sy)) {
            add(start, i);
            start = i;
            sx = sy = 0;
        }
        sx = dx ? dx : sx;
        sy = dy ? dy : sy;
    }
    add(start, edges);
    return out;
}

// The directions in which a ring leaves a point where it touches itself: the
// two neighbours of a vertex there, or the two ends of an edge passing through.
struct Pass {
    QPointF a, b;
};

bool sameDirection(const QPointF& u, const QPointF& v)
{
    const double cross = u.x() * v.y() - u.y() * v.x();
    const double dot = u.x() * v.x() + u.y() * v.y();
    return dot > 0 && std::abs(cross) <= 1e-9 * std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y());
}

// Two passes through one point cross when each has one direction on either side
// of the other. Passes that share a direction run along each other there (the
// cut of a keyhole ring, a spike walked out and back): that is touching.
bool passesCross(const Pass& p, const Pass& q)
{
    for (const QPointF& u : {p.a, p.b})
        for (const QPointF& v : {q.a, q.b})
            if (sameDirection(u, v))
                return false;
    if (sameDirection(p.a, p.b) || sameDirection(q.a, q.b))
        return false;
    constexpr double turn = 2 * Geometria::kPi;
    const double from = std::atan2(p.a.y(), p.a.x());
    const auto angle = [from](const QPointF& v) { return std::fmod(std::atan2(v.y(), v.x()) - from + 2 * turn, turn); };
    const double to = angle(p.b);
    const bool aIn = angle(q.a) < to, bIn = angle(q.b) < to;
    return aIn != bIn;
}

// The pass through vertex v of a closed ring (last point = first).
Pass vertexPass(const Ring& r, int v)
{
    const int m = int(r.size()) - 1;
    return Pass{r[(v + m - 1) % m] - r[v], r[(v + 1) % m] - r[v]};
}

// Whether the ring crosses itself where vertex v lies on edge e (from vertex e to
// e + 1): through a vertex of the edge, or through its inside. A bow-tie whose
// crossing is one of its own vertices has no two edges that cross properly.
bool crossesAtVertex(const Ring& r, int v, int e)
{
    const int m = int(r.size()) - 1;
    const QPointF& a = r[e];
    const QPointF& b = r[e + 1];
    if (distanceToSegment(r[v], a, b) > kSamePoint)
        return false;
    const Pass there = !apart(r[v], a) ? vertexPass(r, e) : !apart(r[v], b) ? vertexPass(r, (e + 1) % m)
                                                                              : Pass{a - r[v], b - r[v]};
    return passesCross(vertexPass(r, v), there);
}

// Edges i and k of one ring that touch without crossing properly, and that are
// no neighbours: whether the ring passes through the touching point from one side
// of itself to the other.
bool touchCrosses(const Ring& r, int i, int k)
{
    const int m = int(r.size()) - 1;
    if (i == k || (i + 1) % m == k || (k + 1) % m == i)
        return false;
    return crossesAtVertex(r, i, k) || crossesAtVertex(r, (i + 1) % m, k) || crossesAtVertex(r, k, i) ||
           crossesAtVertex(r, (k + 1) % m, i);
}

// Any crossing between edges i0 .. i1-1 of c and edges j0 .. j1-1 of d; with
// `self` (both chains of one ring), also a crossing through a point where the
// ring touches itself.
bool chainsCross(const Chain& c, int i0, int i1, const Chain& d, int j0, int j1, bool self)
{
    if (!spanOf(c.p[i0], c.p[i1]).meets(spanOf(d.p[j0], d.p[j1])))
        return false;
    if (i1 - i0 == 1 && j1 - j0 == 1) {
        if (crosses(c.p[i0], c.p[i1], d.p[j0], d.p[j1]))
            return true;
        const QPointF* first = c.whole->constData();
        return self && touchCrosses(*c.whole, int(c.p + i0 - first), int(d.p + j0 - first));
    }
    if (i1 - i0 >= j1 - j0) {
        const int m = i0 + (i1 - i0) / 2;
        return chainsCross(c, i0, m, d, j0, j1, self) || chainsCross(c, m, i1, d, j0, j1, self);
    }
    const int m = j0 + (j1 - j0) / 2;
    return chainsCross(c, i0, i1, d, j0, m, self) || chainsCross(c, i0, i1, d, m, j1, self);
}

// Any crossing between two edges of edges i0 .. i1-1 of one chain. Never true
// within drawing magnitudes (see anyCrossing); kept for rings beyond them.
bool chainCrossesItself(const Chain& c, int i0, int i1)
{
    if (i1 - i0 < 2)
        return false;
    const int m = i0 + (i1 - i0) / 2;
    return chainCrossesItself(c, i0, m) || chainCrossesItself(c, m, i1) || chainsCross(c, i0, m, c, m, i1, true);
}

// Coordinates up to this size keep the crossing test exact enough for a chain
// to be left out of testing against itself: two of its edges that are not
// neighbours have boxes that meet only where the vertices between them
// coincide, and neighbours share a vertex whose side of the other edge comes
// out exactly zero (or, with fused multiply-adds, below the tolerance for edges
// shorter than 9e9). Beyond it products could overflow.
constexpr double kChainSafe = 1e9;

// Sweep along the axis over the chains sorted by their low end: only chains
// whose boxes meet are split. With pairOnly, edges of one ring are not tested
// against each other.
bool anyCrossing(std::vector<const Chain*>& chains, bool alongX, bool pairOnly)
{
    const bool tame = std::all_of(chains.begin(), chains.end(), [](const Chain* c) {
        return std::max({std::abs(c->box.x0), std::abs(c->box.x1), std::abs(c->box.y0), std::abs(c->box.y1)}) <=
               kChainSafe;
    });
    const auto lo = [alongX](const Chain* c) { return alongX ? c->box.x0 : c->box.y0; };
    const auto hi = [alongX](const Chain* c) { return alongX ? c->box.x1 : c->box.y1; };
    std::sort(chains.begin(), chains.end(), [&](const Chain* a, const Chain* b) { return lo(a) < lo(b); });
    std::vector<const Chain*> active;
    for (const Chain* c : chains) {
        const double at = lo(c);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Chain* a) { return hi(a) < at; }),
                     active.end());
        if (!pairOnly && !tame && chainCrossesItself(*c, 0, c->n))
            return true;
        for (const Chain* t : active)
            if ((!pairOnly || t->ring != c->ring) && t->box.meets(c->box) && chainsCross(*t, 0, t->n, *c, 0, c->n, !pairOnly))
                return true;
        active.push_back(c);
    }
    return false;
}

bool selfCrossing(const std::vector<Chain>& chains, const Box& box)
{
    std::vector<const Chain*> all;
    all.reserve(chains.size());
    for (const Chain& c : chains)
        all.push_back(&c);
    return anyCrossing(all, box.x1 - box.x0 >= box.y1 - box.y0, false);
}

// A crossing can only lie where the two boxes meet.
bool pairCrossing(const std::vector<Chain>& a, const Box& ba, const std::vector<Chain>& b, const Box& bb)
{
    const Box clip{std::max(ba.x0, bb.x0), std::max(ba.y0, bb.y0), std::min(ba.x1, bb.x1), std::min(ba.y1, bb.y1)};
    std::vector<const Chain*> near;
    for (const std::vector<Chain>* ring : {&a, &b})
        for (const Chain& c : *ring)
            if (c.box.meets(clip))
                near.push_back(&c);
    return anyCrossing(near, clip.x1 - clip.x0 >= clip.y1 - clip.y0, true);
}

quint64 pairKey(int j, int k) { return (quint64(quint32(j)) << 32) | quint32(k); }

// Rings j < k whose boxes meet with positive area, by a sweep over the boxes;
// in pair order (j, then k).
std::vector<quint64> candidatePairs(const std::vector<Box>& boxes)
{
    std::vector<int> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[size_t(a)].x0 < boxes[size_t(b)].x0; });
    std::vector<quint64> pairs;
    std::vector<int> active;
    for (int r : order) {
        const Box& br = boxes[size_t(r)];
        active.erase(std::remove_if(active.begin(), active.end(), [&](int a) { return boxes[size_t(a)].x1 <= br.x0; }),
                     active.end());
        for (int a : active)
            if (boxesOverlap(boxes[size_t(a)], br))
                pairs.push_back(pairKey(std::min(a, r), std::max(a, r)));
        active.push_back(r);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

void testRings(const QList<Ring>& rings, QStringList* warnings)
{
    std::vector<Box> boxes;
    boxes.reserve(size_t(rings.size()));
    for (const Ring& r : rings)
        boxes.push_back(boxOf(r));
    std::vector<std::vector<Chain>> chains;
    chains.reserve(size_t(rings.size()));
    for (int j = 0; j < rings.size(); ++j)
        chains.push_back(chainsOf(rings[j], j));
    for (int j = 0; j < rings.size(); ++j)
        if (selfCrossing(chains[size_t(j)], boxes[size_t(j)]))
            warnings->append(QStringLiteral("o polígono %1 se cruza (laço) — o CAR pode recusar").arg(j + 1));

    std::vector<std::unique_ptr<RingIndex>> index(size_t(rings.size()));
    auto indexOf = [&](int r) -> const RingIndex& {
        if (!index[size_t(r)])
            index[size_t(r)] = std::make_unique<RingIndex>(rings[r]);
        return *index[size_t(r)];
    };
    for (quint64 key : candidatePairs(boxes)) {
        const int j = int(key >> 32);
        const int k = int(key & 0xffffffffu);
        if (pairCrossing(chains[size_t(j)], boxes[size_t(j)], chains[size_t(k)], boxes[size_t(k)]) ||
            interiorsMeet(rings[j], indexOf(j), rings[k], indexOf(k)))
            warnings->append(QStringLiteral("os polígonos %1 e %2 se sobrepõem").arg(j + 1).arg(k + 1));
    }
}

}  // namespace

namespace detail {

QList<Ring> collect(const QList<Ring>& objects, Result* result, bool withTests)
{
    QList<Ring> kept;
    for (const Ring& object : objects) {
        Ring ring;
        ring.reserve(object.size());
        for (const QPointF& p : object) {
            // A NaN or infinite vertex carries no position; it must not reach a sort or a test.
            if (!finite(p))
                continue;
            if (ring.isEmpty() || apart(p, ring.last()))
                ring.append(p);
        }
        if (ring.size() < 3) {
            ++result->degenerate;
            continue;
        }
        if (distance(ring.first(), ring.last()) > kCloseEnds) {
            ++result->openLines;
            continue;
        }
        ring.last() = ring.first();
        if (ring.size() < 4) {
            ++result->degenerate;
            continue;
        }
        kept.append(ring);
    }
    if (withTests)
        testRings(kept, &result->warnings);
    return kept;
}

}  // namespace detail

Result check(const QList<Ring>& objects)
{
    Result result;
    result.polygons = int(detail::collect(objects, &result).size());
    return result;
}

int countPolygons(const QList<Ring>& objects)
{
    Result result;
    return int(detail::collect(objects, &result, false).size());
}

}  // namespace ShpExport
