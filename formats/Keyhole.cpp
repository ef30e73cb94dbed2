// Holes joined to their outer ring along cuts: in a drawing every closed polyline is a filled
// area, so a hole written as a ring of its own would count as area instead of taking it away.
//
// The cut from each hole is found the way ear-clipping triangulators find theirs (Mapbox's
// earcut): a ray from the hole's leftmost vertex to the left meets the nearest edge of the ring
// built so far; the left end of that edge, or else the vertex inside the triangle so formed that
// lies closest to the ray's direction, is seen from the hole's vertex, so the cut crosses
// nothing. Holes are joined from left to right, so a later hole's ray may land on an earlier
// hole, which is part of the ring by then. The arithmetic runs relative to the piece's first
// point, so UTM magnitudes keep their precision; the output holds the input points unchanged.
#include "Geometria.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Geometria {

namespace {

struct Vertex {
    double x = 0;
    double y = 0;
    QPointF point;
};

using Loop = std::vector<Vertex>;

// Twice the signed area of the turn p, q, r, negative for a left (counter-clockwise) turn.
double turn(const Vertex& p, const Vertex& q, const Vertex& r)
{
    return (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y);
}

bool inTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py)
{
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py)
        && (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

size_t prev(const Loop& l, size_t i) { return (i + l.size() - 1) % l.size(); }
size_t next(const Loop& l, size_t i) { return (i + 1) % l.size(); }

// Whether the segment from l[a] towards b starts into the inside of the ring at l[a].
bool locallyInside(const Loop& l, size_t a, const Vertex& b)
{
    const Vertex& p = l[prev(l, a)];
    const Vertex& v = l[a];
    const Vertex& n = l[next(l, a)];
    return turn(p, v, n) < 0 ? turn(v, b, n) >= 0 && turn(v, p, b) >= 0 : turn(v, b, p) < 0 || turn(v, n, b) < 0;
}

// Whether the corner at l[p] lies within the corner at l[m] (both the same point, a cut's end).
bool sectorContainsSector(const Loop& l, size_t m, size_t p)
{
    return turn(l[prev(l, m)], l[m], l[prev(l, p)]) < 0 && turn(l[next(l, p)], l[m], l[next(l, m)]) < 0;
}

// The vertex of the ring the hole's leftmost vertex h is joined to.
size_t bridge(const Loop& ring, const Vertex& h)
{
    const size_t none = ring.size();
    size_t m = none;
    double qx = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vertex& p = ring[i];
        const Vertex& q = ring[next(ring, i)];
        if (h.y <= p.y && h.y >= q.y && q.y != p.y) {
            const double x = p.x + (h.y - p.y) * (q.x - p.x) / (q.y - p.y);
            if (x <= h.x && x > qx) {
                qx = x;
                m = p.x < q.x ? i : next(ring, i);
                if (x == h.x)
                    return m;  // the hole touches that edge: its left end is the bridge
            }
        }
    }
    if (m == none) {
        // Not reached for the valid polygons GEOS returns; the nearest vertex keeps the area right.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < ring.size(); ++i) {
            const double d = std::hypot(ring[i].x - h.x, ring[i].y - h.y);
            if (d < best) {
                best = d;
                m = i;
            }
        }
        return m;
    }
    const size_t stop = m;
    const double mx = ring[m].x;
    const double my = ring[m].y;
    double tanMin = std::numeric_limits<double>::infinity();
    size_t p = m;
    do {
        const Vertex& v = ring[p];
        if (h.x >= v.x && v.x >= mx && h.x != v.x
            && inTriangle(h.y < my ? h.x : qx, h.y, mx, my, h.y < my ? qx : h.x, h.y, v.x, v.y)) {
            const double tan = std::abs(h.y - v.y) / (h.x - v.x);
            if (locallyInside(ring, p, h)
                && (tan < tanMin
                    || (tan == tanMin
                        && (v.x > ring[m].x || (v.x == ring[m].x && sectorContainsSector(ring, m, p)))))) {
                m = p;
                tanMin = tan;
            }
        }
        p = next(ring, p);
    } while (p != stop);
    return m;
}

// The ring without its closing copy, relative to the origin, turned to run as `counterClockwise` says.
Loop loopOf(const Ring& r, const QPointF& origin, bool counterClockwise)
{
    Loop l;
    l.reserve(size_t(r.size()));
    for (const QPointF& p : r)
        l.push_back(Vertex{p.x() - origin.x(), p.y() - origin.y(), p});
    if (l.size() > 1 && l.front().point == l.back().point)
        l.pop_back();
    if ((signedArea(r) > 0) != counterClockwise)
        std::reverse(l.begin(), l.end());
    return l;
}

size_t leftmost(const Loop& l)
{
    size_t best = 0;
    for (size_t i = 1; i < l.size(); ++i) {
        if (l[i].x < l[best].x || (l[i].x == l[best].x && l[i].y < l[best].y))
            best = i;
    }
    return best;
}

Ring joined(const Ring& outer, const QVector<Ring>& holes)
{
    const QPointF origin = outer.first();
    Loop ring = loopOf(outer, origin, true);
    std::vector<Loop> loops;
    for (const Ring& h : holes) {
        Loop l = loopOf(h, origin, false);
        if (l.size() >= 3)
            loops.push_back(std::move(l));
    }
    std::sort(loops.begin(), loops.end(), [](const Loop& a, const Loop& b) {
        const Vertex& va = a[leftmost(a)];
        const Vertex& vb = b[leftmost(b)];
        return va.x < vb.x || (va.x == vb.x && va.y < vb.y);
    });
    for (const Loop& hole : loops) {
        const size_t b = leftmost(hole);
        const size_t m = bridge(ring, hole[b]);
        Loop spliced;
        spliced.reserve(ring.size() + hole.size() + 2);
        spliced.insert(spliced.end(), ring.begin(), ring.begin() + qsizetype(m) + 1);
        for (size_t k = 0; k <= hole.size(); ++k)
            spliced.push_back(hole[(b + k) % hole.size()]);
        spliced.insert(spliced.end(), ring.begin() + qsizetype(m), ring.end());
        ring = std::move(spliced);
    }
    Ring out;
    out.reserve(qsizetype(ring.size()) + 1);
    for (const Vertex& v : ring)
        out.append(v.point);
    out.append(out.first());
    return out;
}

}  // namespace

Rings keyholed(const Rings& pieces)
{
    Rings out;
    for (qsizetype i = 0; i < pieces.size();) {
        const Ring& outer = pieces[i];
        QVector<Ring> holes;
        qsizetype j = i + 1;
        for (; j < pieces.size() && signedArea(pieces[j]) < 0; ++j)
            holes.append(pieces[j]);
        if (outer.size() >= 3 && signedArea(outer) > 0)
            out.append(holes.isEmpty() ? outer : joined(outer, holes));
        i = j;
    }
    return out;
}

}  // namespace Geometria
