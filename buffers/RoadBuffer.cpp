// The round buffers are round-capped, round-joined buffers with as many segments per quarter
// circle as keep every chord within 2 mm of its arc (Geometria::bufferEachLine): the same region
// as the union of the plain pieces (a rectangle per segment, a circle at each end, a fan on the
// outer side of each turn). A line is buffered in runs united once (Geometria::runsOf), because
// GEOS nodes all the arcs of one line together: on a line whose every segment turns back on the
// last (a trace drawn with a shaking hand) those arcs cross one another by the million; and no
// run ends where it starts, since GEOS buffers a closed line as a ring and loses what a ring
// running back over itself encloses. The road strips are the union of
// each segment's rectangle and the fill of each joint; where their outline is simple it is
// returned as it is. Whether it is, is settled by cutting the strip into cells at its joints
// (Cells below), not by uniting the pieces: GEOS takes seconds over the ~40,000 pieces of a long
// trace. Where cells turn inside out (a GPS track in steps shorter than the road is wide) or a
// rectangle's corner reaches past them, GEOS unites only the few cells about each such place, and
// each union is joined to the cells beside it along their cuts: on the shaken 20,000-vertex track
// that is 600 to 700 unions of three or four rings each, and Inserir Estrada opens on it in
// 0.5-0.7 s where with one union of the ~2,000 stretches it takes 2.6 s. Only where the
// outline so joined is not simple (a trace running back over itself), or where the
// neighbourhoods would hold most of the strip, is GEOS handed the outlines of the stretches that
// the cells tile and the few pieces between them. Unions, clips and self-overlaps are settled
// exactly by GEOS through Geometria, since painter-path booleans lose area, join separate pieces
// by bridge edges and fold clipped roads into doubled edges. Everything else is plain arithmetic
// in double precision, with the tolerances below.
#include "RoadBuffer.h"

#include "formats/EdgeIndex.h"
#include "formats/Geometria.h"
#include "formats/LineRuns.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace RoadBuffer {

namespace {

using Geometria::kPi;
using Geometria::kSamePoint;            // points closer than this are one point
constexpr double kRingMerge = 0.001;     // cleanRing: points closer than this are merged
constexpr double kCollinear = 1e-6;      // cleanRing: a vertex this close to its chord goes
constexpr double kMinArea = 1e-4;        // rings of this area or less are dropped
constexpr double kSagitta = 0.002;       // greatest gap between a chord and its arc
constexpr double kParallel = 1e-12;      // |cross| below this × the lengths: parallel segments
constexpr double kCrossing = 1e-9;       // orientation products within this are zero
constexpr double kNear = 1e-6;           // simple: edges this far apart may still meet
constexpr double kDegenerate = 1e-9;     // segment and end directions this short have none
constexpr double kDegenerateEdge = 1e-18;
constexpr double kNoHit = 1e18;
constexpr qsizetype kStretch = 256;    // longest stretch of a strip united as one ring
constexpr double kCellSlack = 1e-9;      // a point this far outside a strip's cell still lies in it
constexpr double kSineFloor = 0.15;


double cross(const QPointF& a, const QPointF& b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }
double norm(const QPointF& a) { return std::hypot(a.x(), a.y()); }
double orient(const QPointF& a, const QPointF& b, const QPointF& c) { return cross(b - a, c - a); }
QPointF leftNormal(const QPointF& d)
{
    const double n = norm(d);
    return QPointF(-d.y() / n, d.x() / n);
}
// Whether a and b lie farther apart than d. A coordinate difference beyond d settles it without
// the square root (the distance is at least either difference), and most neighbours on the
// long outlines of a buffer differ so.
bool fartherThan(const QPointF& a, const QPointF& b, double d)
{
    const double dx = a.x() - b.x(), dy = a.y() - b.y();
    return std::abs(dx) > d || std::abs(dy) > d || std::hypot(dx, dy) > d;
}

Ring dedup(const Ring& line)
{
    Ring out;
    out.reserve(line.size());
    for (const QPointF& p : line)
        if (out.isEmpty() || fartherThan(p, out.last(), kSamePoint))
            out.append(p);
    return out;
}

// Cleaned in place, through the array itself rather than the list's checked access: a buffer's
// ring runs to tens of thousands of points.
Ring cleanRing(Ring r)
{
    QPointF* points = r.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < r.size(); ++i)
        if (kept == 0 || fartherThan(points[i], points[kept - 1], kRingMerge))
            points[kept++] = points[i];
    r.resize(kept);
    while (r.size() > 1 && !fartherThan(r.last(), r.first(), kRingMerge))
        r.removeLast();
    // Removing a vertex changes only its neighbours' test, so the scan resumes just before it
    // instead of at 0; it finds the same vertices in the same order as a scan from the start.
    qsizetype i = 0;
    while (r.size() > 3 && i < r.size()) {
        const qsizetype n = r.size();
        const QPointF* ring = r.constData();
        const QPointF& p = ring[(i + n - 1) % n];
        const QPointF& v = ring[i];
        const QPointF& q = ring[(i + 1) % n];
        // A cross product beyond twice the tolerance times |dx| + |dy| (at least the chord) keeps
        // the vertex whatever the chord's rounding: the square root is spared on most vertices.
        const double area2 = std::abs(cross(v - p, q - p));
        const bool clearlyOff = area2 > 2 * kCollinear * (std::abs(q.x() - p.x()) + std::abs(q.y() - p.y()));
        const double chord = clearlyOff ? 0 : norm(q - p);
        if (chord > 0 && area2 / chord < kCollinear) {
            r.remove(i);
            i = i == n - 1 ? 0 : std::max<qsizetype>(0, i - 1);
        } else {
            ++i;
        }
    }
    return r;
}

// The drawing form of a boolean's result: one ring per piece, holes reached along cuts. Each
// outer ring and hole is cleaned before the cuts are made, since cleaning the joined ring could
// move a side across a cut; a piece is kept when its outer ring still encloses more than the
// minimum area, a hole when it still encloses any.
Rings ringsOf(Geometria::Rings pieces)
{
    Geometria::Rings cleaned;
    bool keep = false;
    for (Geometria::Ring& ring : pieces) {
        const bool outer = Geometria::signedArea(ring) > 0;
        Ring r = cleanRing(std::move(ring));
        if (outer)
            keep = r.size() >= 3 && Geometria::signedArea(r) > kMinArea;
        else if (r.size() < 3 || Geometria::signedArea(r) >= 0)
            continue;
        if (keep)
            cleaned.append(std::move(r));
    }
    pieces = {};
    Geometria::Rings joined = Geometria::keyholed(cleaned);
    cleaned = {};  // a piece without holes comes back as it was: its points are now joined's alone
    Rings out;
    for (Geometria::Ring& ring : joined) {
        if (ring.size() > 1 && ring.first() == ring.last())
            ring.removeLast();
        if (ring.size() >= 3 && Geometria::area(ring) > kMinArea)
            out.append(std::move(ring));
    }
    return out;
}

// Step 4 of the offset: the joints of shifted segments. `start`/`end` hold the shifted
// segments, `vertex` the input joint vertices, `limit` the miter reach beyond which a joint is
// bevelled.
Ring joinSegments(const QVector<QPointF>& start, const QVector<QPointF>& end, const Ring& vertex, double limit)
{
    Ring out;
    out.reserve(start.size() + 2);
    out.append(start.first());
    for (qsizetype k = 1; k < start.size(); ++k) {
        const QPointF da = end[k - 1] - start[k - 1];
        const QPointF db = end[k] - start[k];
        const double w = cross(da, db);
        if (std::abs(w) < kParallel * norm(da) * norm(db)) {
            // Parallel: a straight joint meets itself; a reversal or a change of side does not,
            // and its step is kept so the outline does not cut across the turn.
            out.append(end[k - 1]);
            if (norm(start[k] - end[k - 1]) > kSamePoint)
                out.append(start[k]);
            continue;
        }
        const double t = cross(start[k] - start[k - 1], db) / w;
        const QPointF m = start[k - 1] + t * da;
        if (norm(vertex[k] - m) > limit) {
            out.append(end[k - 1]);
            out.append(start[k]);
        } else {
            out.append(m);
        }
    }
    out.append(end.last());
    return out;
}

// Shifts every segment k of `points` by offsets[k] along its left normal and joins them.
Ring shifted(const Ring& points, const QVector<double>& offsets, double limit)
{
    QVector<QPointF> start, end;
    start.reserve(points.size());
    end.reserve(points.size());
    for (qsizetype k = 0; k + 1 < points.size(); ++k) {
        const QPointF o = offsets[k] * leftNormal(points[k + 1] - points[k]);
        start.append(points[k] + o);
        end.append(points[k + 1] + o);
    }
    return joinSegments(start, end, points, limit);
}

bool insideAny(const QPointF& p, const Rings& rings)
{
    return std::any_of(rings.begin(), rings.end(), [&p](const Ring& r) { return Geometria::insideOdd(r, p); });
}

void stretch(QPointF& e, const QPointF& neighbour, double width, const Rings& perimeter, double maxGap)
{
    QPointF u = e - neighbour;
    const double len = norm(u);
    if (len <= kDegenerate)
        return;
    u /= len;
    double best = kNoHit, bestT = kNoHit;
    QPointF nearest, hit;
    for (const Ring& ring : perimeter) {
        const qsizetype n = ring.size();
        for (qsizetype j = 0; j < n; ++j) {
            const QPointF& v = ring[j];
            const QPointF q = ring[(j + 1) % n] - v;
            const double qq = dot(q, q);
            if (qq <= kDegenerateEdge)
                continue;
            const double s = std::clamp(dot(e - v, q) / qq, 0.0, 1.0);
            const double distance = norm(e - (v + s * q));
            if (distance < best) {
                best = distance;
                nearest = q;
            }
            const double x = cross(u, q);
            if (std::abs(x) >= 1e-12) {
                const double t = cross(v - e, q) / x;
                const double along = cross(v - e, u) / x;
                if (t >= -1e-9 && along >= -1e-9 && along <= 1.000000001 && t < bestT) {
                    bestT = t;
                    hit = q;
                }
            }
        }
    }
    if (!(best <= maxGap))
        return;
    double reach = 0;
    QPointF edge = nearest;
    if (insideAny(e, perimeter)) {
        if (bestT > 4 * width + 4 * maxGap)
            return;
        reach = bestT;
        edge = hit;
    }
    const double sinA = std::abs(cross(u, edge)) / norm(edge);
    const double cosA = std::sqrt(std::max(0.0, 1 - sinA * sinA));
    e += (width * cosA / std::max(kSineFloor, sinA) + width + reach) * u;
}

int sign(double o) { return o > kCrossing ? 1 : o < -kCrossing ? -1 : 0; }

bool crossProperly(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    return sign(orient(a, b, c)) * sign(orient(a, b, d)) < 0 && sign(orient(c, d, a)) * sign(orient(c, d, b)) < 0;
}

// Whether p, known to lie on the line through a and b, lies on the segment between them.
bool within(const QPointF& a, const QPointF& b, const QPointF& p)
{
    const double t = dot(p - a, b - a);
    return t >= 0 && t <= dot(b - a, b - a);
}

// Whether segments ab and cd have any point in common: a proper crossing, a touch, an overlap.
bool meet(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    const int o1 = sign(orient(a, b, c)), o2 = sign(orient(a, b, d));
    const int o3 = sign(orient(c, d, a)), o4 = sign(orient(c, d, b));
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a))
        || (o4 == 0 && within(c, d, b));
}

// A strip ring is simple when no two edges meet except neighbours at their common vertex; `index`
// holds the ring's edges.
bool simple(const Ring& r, const Geometria::EdgeIndex& index)
{
    const qsizetype n = r.size();
    for (qsizetype k = 0; k < n; ++k) {
        // Neighbouring edges that run back along each other.
        const QPointF& p = r[k];
        const QPointF& v = r[(k + 1) % n];
        const QPointF& q = r[(k + 2) % n];
        if (sign(orient(p, v, q)) == 0 && dot(p - v, q - v) > 0)
            return false;
    }
    // Each edge against the later ones near it, not against every one: a 20,000-vertex trace
    // gives an outline of 40,000 edges.
    for (qsizetype j = 0; j + 2 < n; ++j) {
        const QPointF& a = r[j];
        const QPointF& b = r[j + 1];
        // Widened so that a touch within the orientation tolerance is near too.
        Geometria::Box near;
        near.add(QPointF(std::min(a.x(), b.x()) - kNear, std::min(a.y(), b.y()) - kNear));
        near.add(QPointF(std::max(a.x(), b.x()) + kNear, std::max(a.y(), b.y()) + kNear));
        const qsizetype last = j == 0 ? n - 2 : n - 1;
        if (index.anyEdgeMeeting(near, [&](const QPointF& c, const QPointF& d, int, int k) {
                return k >= j + 2 && k <= last && meet(a, b, c, d);
            }))
            return false;
    }
    return true;
}

bool simple(const Ring& r) { return simple(r, Geometria::EdgeIndex({r})); }

// Whether box a lies within box b, points on b's edges counting as within it.
bool within(const Geometria::Box& a, const Geometria::Box& b)
{
    return !a.isEmpty() && a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

// Whether segment ab crosses some edge of the index properly.
bool crossesAny(const Geometria::EdgeIndex& index, const QPointF& a, const QPointF& b)
{
    Geometria::Box span;
    span.add(a);
    span.add(b);
    return index.anyEdgeMeeting(span, [&](const QPointF& c, const QPointF& d, int, int) { return crossProperly(a, b, c, d); });
}

// Every point inside some perimeter ring (each by the even-odd rule) and no edge crossing a
// perimeter edge properly.
bool insidePerimeter(const Ring& ring, const Geometria::EdgeIndex& region)
{
    for (const QPointF& p : ring)
        if (!region.insideAny(p))
            return false;
    const qsizetype n = ring.size();
    for (qsizetype i = 0; i < n; ++i)
        if (crossesAny(region, ring[i], ring[(i + 1) % n]))
            return false;
    return true;
}

// GEOS's segments per quarter circle for chords within the sagitta, in the range of circle's
// vertex counts (64 to 2048 a circle).
int quadrantSegments(double radius)
{
    const double half = std::acos(std::max(0.0, 1 - kSagitta / radius));
    return int(std::clamp(std::ceil(kPi / 2 / std::max(1e-6, 2 * half)), 16.0, 512.0));
}

// The wedge that the rectangles of the segments either side of joint k leave open on the outer
// side of its turn, up to the miter point or, where that lies beyond `limit` from the vertex, up
// to the chord between the two corners (as offsetLine joins them); empty where they leave none.
Ring wedgeAt(const Ring& points, qsizetype k, double lo, double hi, double limit)
{
    const QPointF& v = points[k];
    const QPointF da = v - points[k - 1], db = points[k + 1] - v;
    const double w = cross(da, db);
    if (std::abs(w) < kParallel * norm(da) * norm(db))
        return {};  // straight on, or straight back: the rectangles leave no wedge
    const double d = w < 0 ? hi : lo;  // a right turn opens on the left
    if (d == 0)
        return {};
    const QPointF corner = v + d * leftNormal(da);
    const QPointF next = v + d * leftNormal(db);
    const QPointF miter = corner + cross(next - corner, db) / w * da;
    if (norm(miter - v) > limit)
        return {v, corner, next};
    return {v, corner, miter, next};
}

// The strip cut across into cells, one per segment. A cell runs from offset lo to offset hi of its
// segment, between two cuts: at a joint where the line turns by less than a right angle, the line
// through the vertex that halves the turn, on which offsetLine's sides meet (their miter points,
// never bevelled at such a turn); elsewhere the segment's own rectangle end. Along a stretch of
// such joints whose cells are quadrilaterals with both sides running forward, each cell lies
// within its rectangle and the halves of the wedges beside it, and the outline of the stretch (its
// sides joined) is the sum of the cells' outlines: where that outline is simple it encloses the
// cells once each, and so no more than the road. It encloses all of the road when, at each cut,
// the four triangles between the cut and the rectangles' ends (the wedge's halves on the outer
// side, the rectangles' overlap on the inner one) lie within it: mostly they lie in a cell beside
// the cut, and where the road is wider than the segments are long, within the outline further on.
struct Cell {
    QPointF startLo, endLo, endHi, startHi;  // counter-clockwise
};

class Cells {
public:
    Cells(const Ring& points, double lo, double hi)
        : p_(points), lo_(lo), hi_(hi)
    {
        // Each cell is asked for again and again as stretches, outlines and neighbourhoods are
        // tried, and each time wants its segment's normal and its neighbours'.
        n_.reserve(size_t(segments()));
        for (qsizetype k = 0; k < segments(); ++k)
            n_.push_back(leftNormal(p_[k + 1] - p_[k]));
    }

    qsizetype segments() const { return p_.size() - 1; }

    // Segment k's cell, cut at joint k when startCut and at joint k + 1 when endCut.
    Cell cell(qsizetype k, bool startCut, bool endCut) const
    {
        const QPointF& n = n_[size_t(k)];
        return {startCut ? cut(k, lo_) : p_[k] + lo_ * n, endCut ? cut(k + 1, lo_) : p_[k + 1] + lo_ * n,
                endCut ? cut(k + 1, hi_) : p_[k + 1] + hi_ * n, startCut ? cut(k, hi_) : p_[k] + hi_ * n};
    }

    // The cell's area: a trapezoid between the offsets.
    double area(qsizetype k, const Cell& c) const
    {
        const QPointF u = p_[k + 1] - p_[k];
        return (dot(c.endLo - c.startLo, u) + dot(c.endHi - c.startHi, u)) / norm(u) / 2 * (hi_ - lo_);
    }

    // The segments of the stretches, first and last, into which the strip falls when it is cut at
    // every joint that turns by less than a right angle, except every `longest` segments and where
    // a cell would not run forward: there both cells beside the joint end on their rectangles.
    std::vector<std::pair<qsizetype, qsizetype>> stretches(qsizetype longest) const
    {
        const qsizetype m = segments();
        std::vector<char> cut(size_t(m) + 1, 0);
        for (qsizetype j = 1; j < m; ++j)
            cut[size_t(j)] = j % longest != 0 && dot(p_[j] - p_[j - 1], p_[j + 1] - p_[j]) > 0;
        // Taking a cut away changes only the two cells beside it, which are looked at again; a
        // cell between two rectangle ends is its rectangle, so this ends.
        std::vector<qsizetype> todo;
        for (qsizetype k = m - 1; k >= 0; --k)
            todo.push_back(k);
        while (!todo.empty()) {
            const qsizetype k = todo.back();
            todo.pop_back();
            const bool start = cut[size_t(k)], end = cut[size_t(k) + 1];
            if (forward(k, cell(k, start, end)))
                continue;
            const bool keepEnd = end && forward(k, cell(k, false, true));
            const bool keepStart = !keepEnd && start && forward(k, cell(k, true, false));
            if (start && !keepStart) {
                cut[size_t(k)] = 0;
                todo.push_back(k - 1);
            }
            if (end && !keepEnd) {
                cut[size_t(k) + 1] = 0;
                todo.push_back(k + 1);
            }
        }
        std::vector<std::pair<qsizetype, qsizetype>> out;
        qsizetype first = 0;
        for (qsizetype k = 0; k < m; ++k)
            if (!cut[size_t(k) + 1]) {
                out.emplace_back(first, k);
                first = k + 1;
            }
        return out;
    }

    // The outline of the stretch of segments first..last: its lo side, then its hi side back; with
    // a wedge at joint last + 1 (wedgeAt's) it runs round that too, on the rectangle's end. The
    // stretch ends on its rectangles' ends, or where startCut or endCut says so, on the cuts.
    Ring outline(qsizetype first, qsizetype last, const Ring& wedge = {}, bool startCut = false,
                 bool endCut = false) const
    {
        Ring r;
        r.reserve(2 * (last - first + 2) + 4);
        for (qsizetype k = first; k <= last; ++k)
            r.append(cell(k, k > first || startCut, k < last || endCut).startLo);
        const Cell end = cell(last, last > first || startCut, endCut);
        r.append(end.endLo);
        if (!wedge.isEmpty()) {
            // The wedge runs from the vertex to the end's corner on the outer side and round to
            // the next segment's corner: its points after the vertex, in the outline's direction.
            const QPointF& v = wedge.first();
            if (wedge[1] == end.endHi) {
                if (v != end.endLo)
                    r.append(v);
                for (qsizetype i = wedge.size() - 1; i >= 1; --i)
                    r.append(wedge[i]);
                r.removeLast();
            } else {
                for (qsizetype i = 2; i < wedge.size(); ++i)
                    r.append(wedge[i]);
                if (v != end.endHi)
                    r.append(v);
            }
        }
        r.append(end.endHi);
        for (qsizetype k = last; k >= first; --k)
            r.append(cell(k, k > first || startCut, k < last || endCut).startHi);
        return r;
    }

    // Whether the outline of a stretch (as `outline` gives it) is simple, and then in `outside` the
    // pieces (as stripPieces makes them) that reach beyond it: a rectangle as the segment's index,
    // a wedge as the joint's index plus the segment count.
    bool tiles(qsizetype first, qsizetype last, const Ring& outline, std::vector<qsizetype>* outside) const
    {
        const Geometria::EdgeIndex index({outline});
        if (!simple(outline, index))
            return false;
        for (qsizetype j = first + 1; j <= last; ++j)
            reaching(j, cell(j - 1, j - 1 > first, true), cell(j, true, j < last), index, outside);
        return true;
    }

    // The outline of the whole strip cut into `stretches` (as stretches gives them), where the
    // neighbourhood of each joint between two stretches is the union of its cells and the wedge at
    // that joint. Each such union goes to GEOS on its own, a few rings at a time, and is joined to
    // the cells beside it along their common cuts; where a cell's rectangle reaches past such a
    // cut, the neighbourhood takes in the next cell, and where a rectangle's corner at a cut lies
    // beyond the outline so joined, that joint becomes a neighbourhood too, with the corners.
    // Empty unless every union comes out one polygon holding its cuts as edges and the outline is
    // simple and holds every piece; in *road the area the cells and unions enclose.
    Ring joined(const std::vector<std::pair<qsizetype, qsizetype>>& stretches, double limit, double* road)
    {
        const qsizetype m = segments();
        cutAt_.assign(size_t(m) + 1, 1);
        cutAt_.front() = cutAt_.back() = 0;
        corners_.assign(size_t(m) + 1, 0);
        std::vector<Around> around;
        auto about = [&](qsizetype j) {
            Around a;
            a.first = std::max<qsizetype>(0, j - kAbout);
            a.last = std::min(m - 1, j + kAbout - 1);
            around.push_back(std::move(a));
        };
        for (size_t i = 0; i + 1 < stretches.size(); ++i) {
            cutAt_[size_t(stretches[i].second) + 1] = 0;
            about(stretches[i].second + 1);
        }
        // Where the neighbourhoods would hold most of the strip (a short trace running over itself,
        // mostly), their unions cost more than the union of the stretches; over 300 seeded traces
        // of 5 to 600 vertices the bound of three quarters leaves the total time about as it was.
        qsizetype held = 0, reach = -1;
        for (const Around& a : around) {
            held += std::max<qsizetype>(0, a.last - std::max(a.first - 1, reach));
            reach = std::max(reach, a.last);
        }
        if (4 * held > 3 * m)
            return {};
        for (int pass = 0;; ++pass) {
            std::sort(around.begin(), around.end(), [](const Around& a, const Around& b) { return a.first < b.first; });
            if (!settle(around, limit))
                return {};
            Ring ring = walk(around, road);
            const Geometria::EdgeIndex index({ring});
            if (!simple(ring, index))
                return {};
            std::vector<qsizetype> outside, beyond;
            for (qsizetype j = 1; j < m; ++j) {
                if (!cutAt_[size_t(j)] || corners_[size_t(j)])
                    continue;
                reaching(j, cellAt(j - 1), cellAt(j), index, &outside);
                if (!outside.empty())
                    beyond.push_back(j);
                outside.clear();
            }
            if (beyond.empty())
                return ring;
            if (pass == kPasses)
                return {};
            for (const qsizetype j : beyond) {
                corners_[size_t(j)] = 1;
                about(j);
            }
        }
    }

private:
    // The pieces (as tiles counts them) at cut joint j between the cells before and after it that
    // reach beyond the outline of `index`: the four triangles between the cut and the rectangles'
    // ends.
    void reaching(qsizetype j, const Cell& before, const Cell& after, const Geometria::EdgeIndex& index,
                  std::vector<qsizetype>* outside) const
    {
        const QPointF &na = n_[size_t(j) - 1], &nb = n_[size_t(j)];
        // The outer side of the turn is the wedge's, the inner one the rectangles' overlap.
        const double outer = cross(p_[j] - p_[j - 1], p_[j + 1] - p_[j]) < 0 ? hi_ : lo_;
        for (const double d : {lo_, hi_}) {
            const QPointF m = cut(j, d);
            const QPointF ends[] = {p_[j] + d * na, p_[j] + d * nb};
            for (int e = 0; e < 2; ++e) {
                const QPointF& q = ends[e];
                if (holds(before, q) || holds(after, q) || within(index, p_[j], m, q))
                    continue;
                outside->push_back(d == outer ? segments() + j : j - 1 + e);
            }
        }
    }

    // The point at offset d on the cut at joint j, or on the rectangle's end at either end of the
    // line (j = 0 or the segment count).
    QPointF end(qsizetype j, double d) const
    {
        if (j == 0)
            return p_[0] + d * n_.front();
        if (j == segments())
            return p_[j] + d * n_.back();
        return cut(j, d);
    }

    // A neighbourhood of joints without a cut: its segments, and once united, the walk along its
    // union's lo side from the cut at first (that point included) to the cut after last (that
    // point not), the same along its hi side, and the union's area. At an end of the line the lo
    // walk runs round the end instead, and the hi walk holds no more than its first point.
    struct Around {
        qsizetype first = 0, last = 0;
        bool done = false;
        Ring lo, hi;
        double area = 0;
    };
    // The cells on either side of a joint that its neighbourhood holds at first. On the shaken
    // track one cell a side left most unions reaching past their cuts, and each cell taken in then
    // costs a union more: 3 took 0.21 s against 0.36 s.
    static constexpr int kAbout = 3;
    static constexpr int kWiden = 8;   // the most cells a neighbourhood takes in on either side
    static constexpr int kPasses = 4;  // the most times joints whose corners lie beyond are added

    // Segment k's cell as joined cuts the strip.
    Cell cellAt(qsizetype k) const { return cell(k, cutAt_[size_t(k)], cutAt_[size_t(k) + 1]); }

    // Unites a neighbourhood's pieces and walks its union: 0 when the union is one polygon with
    // its cuts as edges, otherwise the cuts it reaches past or lacks (1 first's, 2 last's, 3 both),
    // -1 when GEOS fails or the union has a hole.
    int uniteAround(Around& a, double limit) const
    {
        // The cells between joints without a cut, each run as its outline round the wedge at the
        // joint after it where that is simple (GEOS's cost here is mostly per ring); the corners of
        // the joints that have them.
        Rings pieces;
        for (qsizetype first = a.first; first <= a.last;) {
            qsizetype last = first;
            while (last < a.last && cutAt_[size_t(last) + 1])
                ++last;
            const bool startCut = cutAt_[size_t(first)], endCut = cutAt_[size_t(last) + 1];
            const Ring wedge = last < a.last ? wedgeAt(p_, last + 1, lo_, hi_, limit) : Ring{};
            Ring run = outline(first, last, wedge, startCut, endCut);
            if (!wedge.isEmpty() && !simple(run)) {
                pieces.append(wedge);
                run = outline(first, last, {}, startCut, endCut);
            }
            if (simple(run)) {
                pieces.append(std::move(run));
            } else {
                for (qsizetype k = first; k <= last; ++k) {
                    const Cell c = cellAt(k);
                    pieces.append({c.startLo, c.endLo, c.endHi, c.startHi});
                }
            }
            first = last + 1;
        }
        for (qsizetype j = a.first + 1; j <= a.last; ++j)
            if (corners_[size_t(j)])
                for (const double d : {lo_, hi_})
                    for (const QPointF& n : {n_[size_t(j) - 1], n_[size_t(j)]})
                        pieces.append({p_[j], cut(j, d), p_[j] + d * n});
        QString error;
        Rings united = Geometria::unite(pieces, &error);
        // Cells in a chain unite into one piece: a second ring is a hole, where the road runs round
        // and meets itself, which no outline of one ring draws.
        if (!error.isEmpty() || united.size() != 1)
            return -1;
        Ring& u = united.front();
        u.removeLast();
        const qsizetype n = u.size();
        // At an end of the line the union runs round it as it comes, whatever reaches past the end.
        const bool start = a.first == 0, finish = a.last + 1 == segments();
        const qsizetype sLo = start ? 0 : nearest(u, end(a.first, lo_));
        const qsizetype sHi = start ? n - 1 : nearest(u, end(a.first, hi_));
        const qsizetype eLo = finish ? 0 : nearest(u, end(a.last + 1, lo_));
        const qsizetype eHi = finish ? 1 : nearest(u, end(a.last + 1, hi_));
        const int past = (sLo < 0 || sHi < 0 || sLo != (sHi + 1) % n ? 1 : 0)
                         | (eLo < 0 || eHi < 0 || eHi != (eLo + 1) % n ? 2 : 0);
        if (past != 0)
            return past;
        a.lo.clear();
        a.hi.clear();
        a.area = Geometria::signedArea(u);
        if (start && finish) {
            a.lo = u;
        } else if (start) {
            for (qsizetype i = (eHi + 1) % n; i != eLo; i = (i + 1) % n)
                a.lo.append(u[i]);
        } else {
            a.lo = {end(a.first, lo_)};
            for (qsizetype i = (sLo + 1) % n; i != (finish ? sHi : eLo); i = (i + 1) % n)
                a.lo.append(u[i]);
            a.hi = {end(a.first, hi_)};
            for (qsizetype i = (sHi + n - 1) % n; !finish && i != eHi; i = (i + n - 1) % n)
                a.hi.append(u[i]);
        }
        return 0;
    }

    // Unites every neighbourhood not yet united, each taking in more cells where its union
    // reaches past a cut, and those that come to meet as one; false where that fails.
    bool settle(std::vector<Around>& around, double limit) const
    {
        for (int round = 0;; ++round) {
            // Neighbourhoods that meet are one; a cell between them would be walked twice.
            std::vector<Around> apart;
            for (Around& a : around) {
                if (!apart.empty() && a.first <= apart.back().last + 1) {
                    apart.back().last = std::max(apart.back().last, a.last);
                    apart.back().done = false;
                } else {
                    apart.push_back(std::move(a));
                }
            }
            around.swap(apart);
            bool grown = false;
            for (Around& a : around) {
                if (a.done)
                    continue;
                // A neighbourhood as long as a stretch is a trace running over itself, where the
                // union of the stretches decides in less time.
                const int past = a.last - a.first < kStretch ? uniteAround(a, limit) : -1;
                if (past < 0 || round == kWiden)
                    return false;
                if (past == 0) {
                    a.done = true;
                    continue;
                }
                a.first -= past & 1;
                a.last += (past & 2) / 2;
                grown = true;
            }
            if (!grown)
                return true;
        }
    }

    // The outline of the cells and the neighbourhoods' unions: the lo side forward, the hi side
    // back; in *road the area they enclose.
    Ring walk(const std::vector<Around>& around, double* road) const
    {
        const qsizetype m = segments();
        Ring lo, hi;
        lo.reserve(2 * m + 64);
        hi.reserve(m + 64);
        *road = 0;
        size_t next = 0;
        for (qsizetype k = 0; k < m; ++k) {
            if (next < around.size() && k == around[next].first) {
                const Around& a = around[next++];
                lo += a.lo;
                hi += a.hi;
                *road += a.area;
                k = a.last;
                continue;
            }
            const Cell c = cellAt(k);
            *road += area(k, c);
            lo.append(c.startLo);
            hi.append(c.startHi);
        }
        if (around.empty() || around.back().last + 1 < m) {
            lo.append(end(m, lo_));
            hi.append(end(m, hi_));
        }
        for (qsizetype i = hi.size() - 1; i >= 0; --i)
            lo.append(hi[i]);
        // A union's vertex at a cut may lie a grid step from the cut's own point, which comes next
        // in the walk: the two are one point, and kept apart they would make an edge that runs
        // back along its neighbour.
        return dedup(lo);
    }

    // The position of the vertex of r that is one point with q, or -1.
    static qsizetype nearest(const Ring& r, const QPointF& q)
    {
        for (qsizetype i = 0; i < r.size(); ++i)
            if (!fartherThan(r[i], q, kSamePoint))
                return i;
        return -1;
    }

    // Where the side at offset d meets the line halving the turn at joint j: the miter point.
    QPointF cut(qsizetype j, double d) const
    {
        const QPointF &na = n_[size_t(j) - 1], &nb = n_[size_t(j)];
        return p_[j] + d / (1 + dot(na, nb)) * (na + nb);
    }

    // Whether the cell's two sides both run forward along segment k, by more than points that
    // count as one.
    bool forward(qsizetype k, const Cell& c) const
    {
        const QPointF u = p_[k + 1] - p_[k];
        const double least = kSamePoint * norm(u);
        return dot(c.endLo - c.startLo, u) > least && dot(c.endHi - c.startHi, u) > least;
    }

    // Whether q lies in the cell, or no farther than a nanometre outside it.
    static bool holds(const Cell& c, const QPointF& q)
    {
        const QPointF* corners[] = {&c.startLo, &c.endLo, &c.endHi, &c.startHi};
        for (int i = 0; i < 4; ++i) {
            const QPointF& a = *corners[i];
            const QPointF& b = *corners[(i + 1) % 4];
            if (orient(a, b, q) < -kCellSlack * norm(b - a))
                return false;
        }
        return true;
    }

    // Whether the triangle of the vertex v, the cut's end m and the rectangle's corner q, which
    // touches the outline (index) only along the cut, lies within it: q inside, and neither side
    // from the cut to q crossing an edge.
    static bool within(const Geometria::EdgeIndex& index, const QPointF& v, const QPointF& m, const QPointF& q)
    {
        if (index.winding(q) == 0)
            return false;
        return !crossesAny(index, v, q) && !crossesAny(index, m, q);
    }

    const Ring& p_;
    const double lo_, hi_;
    std::vector<QPointF> n_;  // each segment's left normal
    // joined's: whether each joint (0 to the segment count) is cut, and whether the corners of a
    // joint's rectangles are taken into its neighbourhood.
    std::vector<char> cutAt_, corners_;
};

// The pieces whose union is the strip between offsets lo and hi (lo < hi, along each segment's
// left normal) of a line of at least two distinct points: each segment's rectangle, and at each
// joint the wedge the two rectangles leave open on the outer side of the turn, filled up to the
// miter point or, where that lies beyond `limit` from the vertex, up to the chord between the
// two corners (as offsetLine joins them).
Rings stripPieces(const Ring& points, double lo, double hi, double limit)
{
    Rings pieces;
    const qsizetype m = points.size() - 1;
    for (qsizetype k = 0; k < m; ++k) {
        const QPointF n = leftNormal(points[k + 1] - points[k]);
        pieces.append({points[k] + lo * n, points[k + 1] + lo * n, points[k + 1] + hi * n, points[k] + hi * n});
    }
    for (qsizetype k = 1; k < m; ++k) {
        Ring wedge = wedgeAt(points, k, lo, hi, limit);
        if (!wedge.isEmpty())
            pieces.append(std::move(wedge));
    }
    return pieces;
}

}  // namespace

double length(const Ring& line)
{
    double sum = 0;
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
        sum += norm(line[i + 1] - line[i]);
    return sum;
}

Ring circle(const QPointF& centre, double radius)
{
    if (!(radius > 0))
        return {};
    const double half = std::acos(std::max(0.0, 1 - kSagitta / radius));
    const double steps = std::ceil(2 * kPi / std::max(1e-6, 2 * half));
    const int n = int(std::clamp(steps, 64.0, 2048.0));
    Ring r;
    r.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        r.append(centre + radius * QPointF(std::cos(a), std::sin(a)));
    }
    return r;
}

Ring offsetLine(const Ring& line, double distance)
{
    const Ring points = dedup(line);
    if (points.size() < 2)
        return {};
    return shifted(points, QVector<double>(points.size() - 1, distance), 4 * std::abs(distance));
}

Ring axisOfMixed(const Ring& line, const QVector<Side>& sides, double width)
{
    Ring points;
    QVector<double> offsets;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!points.isEmpty() && norm(line[i] - points.last()) <= kSamePoint)
            continue;
        if (!points.isEmpty()) {
            const Side s = i - 1 < sides.size() ? sides[i - 1] : Axis;
            offsets.append(s == Left ? width / 2 : s == Right ? -width / 2 : 0.0);
        }
        points.append(line[i]);
    }
    if (points.size() < 2)
        return {};
    return shifted(points, offsets, 4 * std::max(0.01, width));
}

int insideSide(const Ring& line, std::size_t segment, double width, const Rings& perimeter)
{
    if (perimeter.isEmpty() || segment + 1 >= std::size_t(line.size()))
        return 0;
    const QPointF a = line[qsizetype(segment)];
    const QPointF b = line[qsizetype(segment) + 1];
    if (norm(b - a) <= kDegenerate)
        return 0;
    const QPointF m = (a + b) / 2;
    const QPointF n = std::max(width / 2, 0.05) * leftNormal(b - a);
    const bool left = insideAny(m + n, perimeter);
    const bool right = insideAny(m - n, perimeter);
    return left && !right ? 1 : right && !left ? 2 : 0;
}

Ring extendEnds(const Ring& line, double width, const Rings& perimeter, double maxGap)
{
    Ring points = dedup(line);
    const qsizetype n = points.size();
    if (n < 2 || perimeter.isEmpty())
        return points;
    stretch(points[n - 1], points[n - 2], width, perimeter, maxGap);
    stretch(points[0], points[1], width, perimeter, maxGap);
    return points;
}

Rings unite(const Rings& rings)
{
    if (rings.size() < 2)
        return rings;
    QString error;
    const Geometria::Rings united = Geometria::unite(rings, &error);
    // GEOS fails only on input it cannot represent; the pieces then stay as they came rather
    // than vanish from the drawing.
    if (!error.isEmpty())
        return rings;
    return ringsOf(united);
}

Rings roundBuffer(const Ring& line, double radius)
{
    const Ring points = dedup(line);
    if (!(radius > 0) || points.isEmpty())
        return {};
    if (points.size() == 1)
        return {circle(points.first(), radius)};
    QString error;
    const Geometria::Rings buffer =
        Geometria::bufferEachLine(Geometria::runsOf(points, radius, Geometria::Cap::Round), radius, quadrantSegments(radius), &error);
    if (!error.isEmpty())
        return {};
    return ringsOf(buffer);
}

Rings roundBuffersWith(const Rings& lines, double radius, const Rings& rings)
{
    Geometria::Rings runs;
    Geometria::Rings others = rings;
    if (radius > 0)
        for (const Ring& line : lines) {
            const Ring points = dedup(line);
            if (points.size() == 1)
                others << circle(points.first(), radius);
            else if (points.size() > 1)
                runs += Geometria::runsOf(points, radius, Geometria::Cap::Round);
        }
    QString error;
    const Geometria::Rings united =
        Geometria::bufferEachLineWith(runs, radius, quadrantSegments(radius), others, &error);
    if (!error.isEmpty())
        return {};
    return ringsOf(united);
}

Rings clipToPerimeter(const Rings& rings, const Rings& perimeter)
{
    if (perimeter.isEmpty())
        return rings;
    // A ring reaching beyond the perimeter's box is not inside it, as the strip of a long river
    // often does; the perimeter's edges are indexed only for a ring that may be.
    const Geometria::Box box = Geometria::boxOf(perimeter);
    std::unique_ptr<Geometria::EdgeIndex> region;
    Rings out;
    for (const Ring& ring : rings) {
        bool inside = false;
        if (within(Geometria::boxOf(ring), box)) {
            if (!region)
                region = std::make_unique<Geometria::EdgeIndex>(perimeter);
            inside = insidePerimeter(ring, *region);
        }
        if (inside) {
            out.append(ring);
            continue;
        }
        QString error;
        const Geometria::Rings clipped = Geometria::intersect({ring}, perimeter, &error);
        if (!error.isEmpty())
            out.append(ring);  // as unite does: kept as it came rather than lost
        else
            out += ringsOf(clipped);
    }
    return out;
}

Rings roadPolygons(const Ring& line, double width, Side side)
{
    const Ring points = dedup(line);
    if (points.size() < 2 || !(width > 0))
        return {};
    // The strip lies between these offsets along each segment's left normal; the outer one also
    // gives the miter reach of offsetLine.
    const double lo = side == Axis ? -width / 2 : side == Left ? 0.0 : -width;
    const double hi = side == Axis ? width / 2 : side == Left ? width : 0.0;
    const double outer = side == Axis ? width / 2 : width;
    Ring a, b;
    if (side == Axis) {
        a = offsetLine(points, hi);
        b = offsetLine(points, lo);
    } else {
        a = points;
        b = offsetLine(points, side == Left ? width : -width);
    }
    Ring outline = a;
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        outline.append(b[i]);
    const Ring ring = cleanRing(outline);
    // The road is every segment's rectangle and the joints' fills, nothing more. The outline of
    // offsetLine's two sides is that road where it is a simple ring that encloses as much; where
    // a side turns inside out on a short segment, or the trace turns back or is narrower than
    // the road, the outline cuts into the road or takes in what is not road.
    Cells cells(points, lo, hi);
    const qsizetype m = cells.segments();
    const bool isSimple = ring.size() >= 3 && simple(ring);
    std::vector<qsizetype> outside;
    const auto spans = cells.stretches(m);  // the stretches uncapped: cut wherever cells allow
    if (isSimple && spans.size() == 1 && cells.tiles(0, m - 1, cells.outline(0, m - 1), &outside)
        && outside.empty()) {
        double road = 0;
        for (qsizetype k = 0; k < m; ++k)
            road += cells.area(k, cells.cell(k, k > 0, k + 1 < m));
        if (std::abs(Geometria::area(ring) - road) <= 1e-7 * road)
            return {ring};
    }
    // Where cells turn inside out here and there (a trace shaken in steps shorter than the road is
    // wide), or a corner reaches past the next cell, GEOS unites the few cells about each place
    // instead of the whole strip.
    double enclosed = 0;
    const Ring joined = cleanRing(cells.joined(spans, 4 * outer, &enclosed));
    if (joined.size() >= 3 && simple(joined) && std::abs(Geometria::signedArea(joined) - enclosed) <= 1e-7 * enclosed)
        return {joined};
    // Elsewhere the union decides, of as few rings as cover the road: the simple outline of each
    // stretch, with the pieces reaching beyond it; the wedges between stretches; the pieces of a
    // stretch whose outline is not simple. Stretches are kept short enough that one running over
    // itself costs its own pieces only.
    Rings cover;
    const auto stretches = cells.stretches(kStretch);
    for (const auto& [first, last] : stretches) {
        // The wedge at the stretch's end, on its outline where that stays simple.
        const Ring wedge = last + 1 < m ? wedgeAt(points, last + 1, lo, hi, 4 * outer) : Ring{};
        Ring piece = cells.outline(first, last, wedge);
        outside.clear();
        bool simpleOutline = cells.tiles(first, last, piece, &outside);
        if (!simpleOutline && !wedge.isEmpty()) {
            piece = cells.outline(first, last);
            outside.clear();
            simpleOutline = cells.tiles(first, last, piece, &outside);
            cover.append(wedge);
        }
        if (simpleOutline) {
            cover.append(std::move(piece));
            std::sort(outside.begin(), outside.end());
            outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
            for (const qsizetype at : outside)
                cover.append(at < m ? stripPieces(points.mid(at, 2), lo, hi, 0).first() : wedgeAt(points, at - m, lo, hi, 4 * outer));
        } else {
            cover += stripPieces(points.mid(first, last - first + 2), lo, hi, 4 * outer);
        }
    }
    QString error;
    Geometria::Rings covered = Geometria::unite(cover, &error);
    if (!error.isEmpty()) {
        // What GEOS cannot overlay of the stretches, it is handed piece by piece.
        error.clear();
        covered = Geometria::unite(stripPieces(points, lo, hi, 4 * outer), &error);
    }
    if (!error.isEmpty())
        return ring.size() >= 3 ? Rings{ring} : Rings{};
    double road = 0;
    for (const Geometria::Ring& r : covered)
        road += Geometria::signedArea(r);
    if (isSimple && std::abs(Geometria::area(ring) - road) <= 1e-7 * road)
        return {ring};
    return ringsOf(covered);
}

}  // namespace RoadBuffer
