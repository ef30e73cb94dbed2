#pragma once
// Point in ring, the one rule of the module, and the one index of ring edges that many point
// and segment queries share.
//
// The rule is the winding number along a ray from the point: an edge counts when one end lies
// on or below the ray's line and the other above it (so a vertex on the ray is met once, and
// a level edge never), +1 when it passes upward with the point to its left, -1 downward with
// the point to its right. The even-odd rule is an odd winding number. A point on an edge may
// come out either way.
//
// Rings are taken cyclically: the closing edge is implied, and a repeated closing point adds
// nothing.
#include "Geometria.h"

#include <algorithm>
#include <vector>

namespace Geometria {

namespace detail {

// The share of edge a-b in the winding number round (px, py) along the ray towards +x.
inline int windingStep(double ax, double ay, double bx, double by, double px, double py)
{
    const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
    if (ay <= py)
        return by > py && side > 0 ? 1 : 0;
    return by <= py && side < 0 ? -1 : 0;
}

}  // namespace detail

// How many times the ring winds round p, counter-clockwise positive, each edge looked at.
int winding(const Ring& ring, const QPointF& p);
// Whether p lies inside the ring by the even-odd rule.
bool insideOdd(const Ring& ring, const QPointF& p);

// The edges of rings in bands across one axis, so that a query looks at the edges near it
// instead of at all of them. The bands run across the axis along which the edges are short:
// horizontal bands for rings of long level sides, vertical ones for a comb of tall fingers,
// where a horizontal band would hold every finger; long slanted edges that fall into many bands
// get fewer, wider bands, so the index stays linear in the edges. Holds a copy of the points.
class EdgeIndex {
public:
    explicit EdgeIndex(const Rings& rings);

    // The box of every point.
    const Box& box() const { return box_; }
    // The sum over the rings of the winding number round p.
    int winding(const QPointF& p) const;
    // Whether p lies inside some ring, each ring by the even-odd rule on its own.
    bool insideAny(const QPointF& p) const;

    // Calls visit(a, b, ring, i) once for every edge a-b whose box meets `box` (ring: its
    // position in the list given; i: a's position in the ring), until a call returns true;
    // returns whether one did.
    template <typename Visit>
    bool anyEdgeMeeting(const Box& box, Visit visit) const
    {
        if (points_.empty() || !box.meets(box_))
            return false;
        const int from = band(alongX_ ? box.x0 : box.y0), to = band(alongX_ ? box.x1 : box.y1);
        for (int b = from; b <= to; ++b) {
            for (int k = start_[size_t(b)]; k < start_[size_t(b) + 1]; ++k) {
                const int e = edge_[size_t(k)];
                const QPointF& p = points_[size_t(e)];
                const QPointF& q = points_[size_t(e) + 1];
                if (std::max(p.x(), q.x()) < box.x0 || std::min(p.x(), q.x()) > box.x1
                    || std::max(p.y(), q.y()) < box.y0 || std::min(p.y(), q.y()) > box.y1)
                    continue;
                // An edge spanning several bands is met once, in the first band of the query's;
                // asked after the box, since a band of a long meander holds many edges far off.
                if (b != std::max(from, lowBand(e)))
                    continue;
                const int ring = ring_[size_t(e)];
                if (visit(p, q, ring, e - first_[size_t(ring)]))
                    return true;
            }
        }
        return false;
    }

private:
    double key(const QPointF& p) const { return alongX_ ? p.x() : p.y(); }
    // Sets the band layout and returns how many entries the edges would take.
    long long layout(int bands);
    int band(double v) const;
    int lowBand(int e) const { return band(std::min(key(points_[size_t(e)]), key(points_[size_t(e) + 1]))); }
    int highBand(int e) const { return band(std::max(key(points_[size_t(e)]), key(points_[size_t(e) + 1]))); }
    // Edge e's share of the winding number round p, along the ray across the bands.
    int step(int e, const QPointF& p) const;

    std::vector<QPointF> points_;  // every ring closed, one after another
    std::vector<int> ring_;        // per point: the ring it belongs to
    std::vector<int> first_;       // per ring: where its points begin
    std::vector<int> edges_;       // the points an edge starts at: all but each ring's last
    Box box_;
    bool alongX_ = false;
    double low_ = 0;
    double h_ = 1;
    int bands_ = 1;
    std::vector<int> start_;  // band b holds edge_[start_[b] .. start_[b + 1] - 1]
    std::vector<int> edge_;
};

}  // namespace Geometria
