// The buffers are the union of plain pieces (a rectangle per segment, a circle at each end, a
// fan on the outer side of each turn) whose chords keep within 2 mm of the true arc; the unions,
// clips and self-overlaps are settled exactly by GEOS through Geometria, since painter-path
// booleans lose area, join separate pieces by bridge edges and fold clipped roads into doubled
// edges. Everything else is plain arithmetic in double precision, with the tolerances below.
// The runs of a long buffer's tight bends are independent fills, done on Qt's global thread
// pool and gathered in order, so no result depends on how many threads there were.
#include "RoadBuffer.h"

#include "formats/Geometria.h"
#include "formats/Paralelo.h"

#include <QPolygonF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace RoadBuffer {

namespace {

constexpr double kDuplicate = 1e-6;      // points closer than this are one point
constexpr double kRingMerge = 0.001;     // cleanRing: points closer than this are merged
constexpr double kCollinear = 1e-6;      // cleanRing: a vertex this close to its chord goes
constexpr double kMinArea = 1e-4;        // rings of this area or less are dropped
constexpr double kSagitta = 0.002;       // greatest gap between a chord and its arc
constexpr double kParallel = 1e-12;      // |cross| below this × the lengths: parallel segments
constexpr double kCrossing = 1e-9;       // orientation products within this are zero
constexpr double kFanTurn = 1e-9;        // turns below this (radians) get no fan
constexpr double kDegenerate = 1e-9;     // segment and end directions this short have none
constexpr double kDegenerateEdge = 1e-18;
constexpr double kNoHit = 1e18;
constexpr double kSineFloor = 0.15;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStreakRun = 4;            // a round buffer is cut after this many loose joints in a row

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
        if (out.isEmpty() || fartherThan(p, out.last(), kDuplicate))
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

double shoelace(const Ring& ring)
{
    double s = 0;
    const qsizetype n = ring.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[(i + 1) % n];
        s += a.x() * b.y() - b.x() * a.y();
    }
    return s;
}

// The drawing form of a boolean's result: one ring per piece, holes reached along cuts, each
// cleaned and kept when it still encloses more than the minimum area.
Rings ringsOf(Geometria::Rings pieces)
{
    Geometria::Rings joined = Geometria::keyholed(pieces);
    pieces = {};  // a piece without holes comes back as it was: its points are now joined's alone
    Rings out;
    for (Geometria::Ring& ring : joined) {
        Ring r = cleanRing(std::move(ring));
        if (r.size() >= 3 && area(r) > kMinArea)
            out.append(std::move(r));
    }
    return out;
}

// The area the rings wind round a positive number of times, in the drawing form; empty when
// GEOS fails.
Rings filled(Rings rings)
{
    QString error;
    Rings covered = Geometria::positiveFill(std::move(rings), &error);
    if (!error.isEmpty())
        return {};
    return ringsOf(std::move(covered));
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
            if (norm(start[k] - end[k - 1]) > kDuplicate)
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
    for (const Ring& r : rings)
        if (QPolygonF(r).containsPoint(p, Qt::OddEvenFill))
            return true;
    return false;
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

// A strip ring is simple when no two edges meet except neighbours at their common vertex.
bool simple(const Ring& r)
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
    for (qsizetype j = 0; j + 2 < n; ++j) {
        const qsizetype last = j == 0 ? n - 2 : n - 1;
        for (qsizetype k = j + 2; k <= last; ++k)
            if (meet(r[j], r[j + 1], r[k], r[(k + 1) % n]))
                return false;
    }
    return true;
}

// The perimeter's edges in horizontal bands, so that the inside test of clipToPerimeter looks
// only at the edges near each point and each edge instead of at all of them.
class EdgeBands {
public:
    explicit EdgeBands(const Rings& rings)
    {
        qsizetype count = 0;
        for (const Ring& r : rings) {
            for (const QPointF& p : r) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
            count += r.size();
        }
        bands = int(std::clamp<qsizetype>(count / 4, 1, 4096));
        if (!(high > low))
            bands = 1;
        table.resize(bands);
        for (int ri = 0; ri < rings.size(); ++ri) {
            const Ring& r = rings[ri];
            for (int j = 0; j < r.size(); ++j) {
                const Edge e{r[j], r[(j + 1) % r.size()], ri};
                edges.append(e);
                for (int b = band(std::min(e.a.y(), e.b.y())); b <= band(std::max(e.a.y(), e.b.y())); ++b)
                    table[b].append(int(edges.size() - 1));
            }
        }
        rings_ = int(rings.size());
    }

    // The odd-even rule on each ring, the rings tried in order.
    bool inside(const QPointF& p) const
    {
        if (edges.isEmpty() || p.y() < low || p.y() > high)
            return false;
        QVector<int> crossings(rings_, 0);
        for (int i : table[band(p.y())]) {
            const Edge& e = edges[i];
            const bool up = e.a.y() <= p.y() && p.y() < e.b.y();
            const bool down = e.b.y() <= p.y() && p.y() < e.a.y();
            if ((up || down) && e.a.x() + (p.y() - e.a.y()) * (e.b.x() - e.a.x()) / (e.b.y() - e.a.y()) <= p.x())
                ++crossings[e.ring];
        }
        return std::any_of(crossings.begin(), crossings.end(), [](int c) { return c % 2 == 1; });
    }

    bool crossedBy(const QPointF& a, const QPointF& b) const
    {
        if (edges.isEmpty() || std::max(a.y(), b.y()) < low || std::min(a.y(), b.y()) > high)
            return false;
        const double x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
        const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
        for (int k = band(y0); k <= band(y1); ++k) {
            for (int i : table[k]) {
                const Edge& e = edges[i];
                if (std::max(e.a.x(), e.b.x()) < x0 || std::min(e.a.x(), e.b.x()) > x1
                    || std::max(e.a.y(), e.b.y()) < y0 || std::min(e.a.y(), e.b.y()) > y1)
                    continue;
                if (crossProperly(a, b, e.a, e.b))
                    return true;
            }
        }
        return false;
    }

private:
    struct Edge {
        QPointF a, b;
        int ring = 0;
    };

    int band(double y) const
    {
        if (bands == 1)
            return 0;
        const double f = (y - low) / (high - low) * bands;
        return int(std::clamp(f, 0.0, double(bands - 1)));
    }

    double low = 1e300, high = -1e300;
    int bands = 1;
    int rings_ = 0;
    QVector<Edge> edges;
    QVector<QVector<int>> table;
};

// The joint at interior vertex k of a round buffer's outline. On the outer side of the turn the
// fan's arc, from the first segment's end corner round to the second segment's start corner (no
// turn below 1e-9 rad, no fan). On the inner side the outline runs from the first side's end
// corner to the vertex and out to the second side's start corner; where the two sides cross
// and both rectangles hold the small kite that detour encloses, the crossing point stands for
// it: the kite is covered twice, so leaving one turn round it out takes nothing from the union
// and spares the noding a loop per vertex.
//
// Where they do not (segments short beside the radius, as on a tight bend), the two spokes from
// the vertex to the corners are kept, but only their outer parts: both rectangles hold the
// triangle of the vertex and the points a distance rho = min(|d1|, |d2|) / |sin turn| out along
// each spoke (its points lie within rho |sin turn| of the vertex along either segment and within
// rho of either axis), so the outline cuts across the spokes there and the union keeps that
// triangle. Kites and triangles of several joints may overlap near a bend's centre; a point in q
// of them lies in the two rectangles of each of those q vertices, at least q + 1 rectangles in
// all, so it keeps a positive winding. On a bend tighter than the radius every spoke runs
// through the centre of the bend, and uncut they cross one another there by the hundred.
//
// The fan's points are made where the outline takes them rather than kept per joint: a long
// stream's thousands of small arcs would otherwise all be alive while GEOS works.
struct Joint {
    double turn = 0;
    double start = 0;  // the fan's first angle
    int steps = 0;     // the fan's chords
    bool trimmed = false;
    QPointF inner;
    double core = 0;  // rho / radius, at most 1; 0: the spokes meet at the vertex
};

Joint jointAt(const Ring& points, const QVector<QPointF>& normal, qsizetype k, double radius, double half)
{
    Joint j;
    const QPointF& v = points[k];
    const QPointF d1 = v - points[k - 1];
    const QPointF d2 = points[k + 1] - v;
    const double turn = std::atan2(cross(d1, d2), dot(d1, d2));
    if (std::abs(turn) < kFanTurn)
        return j;
    j.turn = turn;
    const double heading = std::atan2(d1.y(), d1.x());
    j.steps = int(std::max(2.0, std::ceil(std::abs(turn) / std::max(1e-6, 2 * half))));
    j.start = turn > 0 ? heading - kPi / 2 : heading + kPi / 2;
    // The inner sides, relative to the vertex: a left turn's on the left.
    const double toInner = turn > 0 ? 1 : -1;
    const QPointF a0 = toInner * normal[k - 1] - d1;
    const QPointF a1 = toInner * normal[k - 1];
    const QPointF b0 = toInner * normal[k];
    const QPointF b1 = toInner * normal[k] + d2;
    const QPointF da = a1 - a0, db = b1 - b0;
    const double w = cross(da, db);
    const double sideways = radius * std::abs(std::sin(turn));
    const double reach = std::min(norm(d1), norm(d2));
    j.core = sideways > reach ? reach / sideways : 1.0;
    if (sideways > reach || std::abs(w) < kParallel * norm(da) * norm(db))
        return j;
    const double t = cross(b0 - a0, db) / w;
    const double u = cross(b0 - a0, da) / w;
    if (t > 0 && t < 1 && u > 0 && u < 1) {
        j.trimmed = true;
        j.inner = v + a0 + t * da;
    }
    return j;
}

// The fan of the joint at `vertex`, from the first segment's corner round to the second's, or
// back from the second to the first.
void appendFan(Ring& outline, const QPointF& vertex, double radius, const Joint& j, bool back)
{
    for (int i = 0; i <= j.steps; ++i) {
        const int s = back ? j.steps - i : i;
        const double theta = j.start + s * j.turn / j.steps;
        outline.append(vertex + radius * QPointF(std::cos(theta), std::sin(theta)));
    }
}

// The points the joint adds to the outline on its fan's side and on the other side.
qsizetype fanPoints(const Joint& j) { return j.steps + 1; }
qsizetype innerPoints(const Joint& j) { return j.trimmed ? 1 : j.core >= 1 ? 2 : j.core > 0 ? 4 : 3; }

// The inner side of a joint that is not trimmed, from one corner to the other along the spokes
// of `vertex`, cut across at `core` of their length (see Joint).
void appendSpokes(Ring& outline, const QPointF& vertex, const QPointF& from, const QPointF& to, double core)
{
    outline.append(from);
    if (core < 1) {
        outline.append(vertex + core * (from - vertex));
        if (core > 0)
            outline.append(vertex + core * (to - vertex));
    }
    outline.append(to);
}

// What joint k adds to the outline on the right side, walked forward, and on the left side,
// walked back: the fan on the outer side, on the inner side the crossing of the two rectangles'
// sides or, where those do not meet, the spokes.
void appendRight(Ring& out, const Ring& points, const QVector<QPointF>& normal, const Joint& j, qsizetype k,
                 double radius)
{
    if (j.turn > 0)
        appendFan(out, points[k], radius, j, false);  // a left turn: its fan lies on the right
    else if (j.trimmed)
        out.append(j.inner);
    else
        appendSpokes(out, points[k], points[k] - normal[k - 1], points[k] - normal[k], j.core);
}

void appendLeft(Ring& out, const Ring& points, const QVector<QPointF>& normal, const Joint& j, qsizetype k,
                double radius)
{
    if (j.turn < 0)
        appendFan(out, points[k], radius, j, true);
    else if (j.trimmed)
        out.append(j.inner);
    else
        appendSpokes(out, points[k], points[k] + normal[k], points[k] + normal[k - 1], j.core);
}

// Whether the spokes of a joint are kept: its inner sides do not meet, and on a bend of such
// joints every spoke crosses the others near the bend's centre.
bool loose(const Joint& j) { return j.turn != 0 && !j.trimmed && j.core < 1; }

// The outline of the pieces of segments `first` to `last` - 1 and of the joints between them,
// walked as roundBuffer walks the whole line: the right sides forward, the end across `last`,
// the left sides back, the start across `first`. The fan of `last`, when the line goes on past
// it, is taken in here too, so each fan belongs to one run.
Ring runOutline(const Ring& points, const QVector<QPointF>& normal, const QVector<Joint>& joint, double radius,
                qsizetype first, qsizetype last)
{
    const qsizetype m = points.size() - 1;
    Ring outline;
    outline.reserve(6 * (last - first + 1));
    outline.append(points[first] - normal[first]);
    for (qsizetype k = first + 1; k < last; ++k)
        appendRight(outline, points, normal, joint[k], k, radius);
    const Joint& end = last < m ? joint[last] : Joint();
    // The fan lies on the outer side; the rectangle's end runs through the vertex.
    if (end.turn > 0)
        appendFan(outline, points[last], radius, end, false);
    else
        outline.append(points[last] - normal[last - 1]);
    outline.append(points[last]);
    if (end.turn < 0)
        appendFan(outline, points[last], radius, end, true);
    else
        outline.append(points[last] + normal[last - 1]);
    for (qsizetype k = last - 1; k > first; --k)
        appendLeft(outline, points, normal, joint[k], k, radius);
    outline.append(points[first] + normal[first]);
    outline.append(points[first]);
    return outline;
}

// The vertices after which the outline is cut into runs: every kStreakRun-th loose joint of an
// unbroken streak of them. None on lines without such a streak, which are filled whole.
QVector<qsizetype> runBreaks(const QVector<Joint>& joint)
{
    QVector<qsizetype> breaks;
    int streak = 0;
    for (qsizetype k = 1; k < joint.size(); ++k) {
        streak = loose(joint[k]) ? streak + 1 : 0;
        if (streak == kStreakRun) {
            breaks.append(k);
            streak = 0;
        }
    }
    return breaks;
}

// Runs of tight bends a worker of the thread pool must have to itself before one is woken: a
// run's fill takes some tens of microseconds, about what waking a worker costs.
constexpr qsizetype kRunsPerWorker = 8;
// Runs of a round buffer filled together as one part by roundBufferParts: about 60 m of a river
// traced in metre steps, whose runs and part take a thread a millisecond or two.
constexpr qsizetype kRunsPerPart = 16;

// A round buffer in the making, of a line of at least two distinct points: the segments' left
// normals scaled to the radius, the joints, and the vertices at which its runs of tight bends
// are cut.
//
// On a bend tighter than the radius the inner sides of its k segments reach past the bend's
// centre and the joints' spokes cross one another about k² / 2 times there; the noding of one
// outline pays for every crossing. Cut at the vertices `breaks`, each run's outline is filled on
// its own, so its crossings stay among its few spokes; the runs' areas cross only where runs
// overlap, and their fill with the end circles is the buffer. Every piece belongs to one run, so
// the union of the runs is the union of the pieces. A line without such bends is filled whole.
struct Buffer {
    Buffer(const Ring& line, double r)
        : points(line),
          radius(r),
          normal(line.size() - 1),
          joint(line.size() - 1)
    {
        const qsizetype m = points.size() - 1;
        const double half = std::acos(std::max(0.0, 1 - kSagitta / radius));
        for (qsizetype k = 0; k < m; ++k)
            normal[k] = radius * leftNormal(points[k + 1] - points[k]);
        for (qsizetype k = 1; k < m; ++k)
            joint[k] = jointAt(points, normal, k, radius, half);
        breaks = runBreaks(joint);
    }

    // 0 on a line without runs.
    qsizetype runs() const { return breaks.isEmpty() ? 0 : breaks.size() + 1; }

    // Run i's areas appended; false when GEOS fails.
    bool fillRun(qsizetype i, Rings& areas) const
    {
        const qsizetype first = i == 0 ? 0 : breaks[i - 1];
        const qsizetype last = i < breaks.size() ? breaks[i] : points.size() - 1;
        QString error;
        // A run's holes stay holes only as keyholes: the fill counts every ring it is given as
        // covering what it encloses, whichever way it runs.
        areas += Geometria::keyholed(Geometria::positiveFill({runOutline(points, normal, joint, radius, first, last)}, &error));
        return error.isEmpty();
    }

    const Ring& points;
    const double radius;
    QVector<QPointF> normal;
    QVector<Joint> joint;
    QVector<qsizetype> breaks;
};

// The smallest rectangle holding every point of the rings.
QRectF boundsOf(const Rings& rings)
{
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Ring& r : rings)
        for (const QPointF& p : r) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Points on the box's edges count as within it (QRectF::contains refuses a box without width).
bool within(const Ring& ring, const QRectF& box)
{
    return std::all_of(ring.begin(), ring.end(), [&box](const QPointF& p) {
        return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
    });
}

bool insidePerimeter(const Ring& ring, const EdgeBands& region)
{
    for (const QPointF& p : ring)
        if (!region.inside(p))
            return false;
    const qsizetype n = ring.size();
    for (qsizetype i = 0; i < n; ++i)
        if (region.crossedBy(ring[i], ring[(i + 1) % n]))
            return false;
    return true;
}

// Points of a round buffer's outline per loop handed to GEOS (see outlineLoops).
constexpr qsizetype kLoopPoints = 2048;

// The summed outline of a round buffer's rectangles and fans, for a line of at least two
// distinct points. In the sum of the pieces' counter-clockwise outlines the sides that a
// rectangle shares with the next one's fan run once each way and cancel, leaving one closed
// outline (right sides forward, the last end, left sides back, the first end): the same area as
// uniting the pieces one by one, computed in one noding instead of a thousand overlays.
//
// The outline comes in closed loops of about kLoopPoints points whose windings sum to its own:
// GEOS copies each ring it is given whole, several times over, and one outline of a long stream
// made every copy a fresh stretch of memory. It is cut across at trimmed joints k, from the
// first point the joint adds on the right (the fan's start or the inner crossing) straight to
// the last it adds on the left (the inner crossing or the fan's end). Both lie on the long sides
// of segment k - 1's rectangle, so the cut crosses that rectangle's inside, which is inside the
// union. The loops on either side of a cut each run along it, once each way: the windings add up
// to the outline's, and a cut inside the union puts no edge and no vertex on its boundary. A
// spoked joint is never cut, as its spokes run along the cut's line.
Rings outlineLoops(const Ring& points, const QVector<QPointF>& normal, const QVector<Joint>& joint, double radius)
{
    const qsizetype m = points.size() - 1;
    // The cut joints (each starting a loop) and every loop's number of points.
    QVector<qsizetype> cutAt{0};
    QVector<qsizetype> size{5};  // the first end's three points, and two for the next cut
    qsizetype right = 0;         // points of the current loop's right side
    for (qsizetype k = 1; k < m; ++k) {
        const Joint& j = joint[k];
        const qsizetype onRight = j.turn > 0 ? fanPoints(j) : innerPoints(j);
        const qsizetype onLeft = j.turn < 0 ? fanPoints(j) : innerPoints(j);
        if (j.trimmed && right >= kLoopPoints / 2) {
            cutAt.append(k);
            size.append(2);
            right = 0;
        }
        size.last() += onRight + onLeft;
        right += onRight;
    }
    size.last() += 3 - 2;  // the last end, and no cut beyond it
    Rings loops(cutAt.size());
    for (qsizetype c = 0; c < loops.size(); ++c)
        loops[c].reserve(size[c]);
    qsizetype c = 0;
    loops[0].append(points[0] - normal[0]);
    for (qsizetype k = 1; k < m; ++k) {
        const bool cut = c + 1 < cutAt.size() && cutAt[c + 1] == k;
        if (cut)
            ++c;
        Ring& out = loops[c];
        appendRight(out, points, normal, joint[k], k, radius);
        if (cut)
            loops[c - 1].append(out.first());
    }
    Ring& last = loops[c];
    last.append(points[m] - normal[m - 1]);
    last.append(points[m]);
    last.append(points[m] + normal[m - 1]);
    for (qsizetype k = m - 1; k >= 1; --k) {
        Ring& out = loops[c];
        appendLeft(out, points, normal, joint[k], k, radius);
        if (c > 0 && cutAt[c] == k) {
            loops[c - 1].append(out.last());
            --c;
        }
    }
    loops[0].append(points[0] + normal[0]);
    loops[0].append(points[0]);
    return loops;
}

// The rings whose positive fill is the buffer: the runs' areas (filled independently, on the
// thread pool when there are enough of them, each into its own slot and gathered in run order,
// so the same point for point however many threads filled them) or the outline's loops; then
// the end circles. Empty when GEOS fails.
Rings areasOf(const Buffer& b)
{
    Rings areas;
    if (const qsizetype runs = b.runs(); runs > 0) {
        std::vector<Rings> perRun(static_cast<size_t>(runs));
        std::atomic<bool> failed{false};
        Paralelo::forEachIndex(runs, kRunsPerWorker, [&](qsizetype i) {
            if (!b.fillRun(i, perRun[size_t(i)]))
                failed = true;
        });
        if (failed)
            return {};
        qsizetype count = 2;
        for (const Rings& run : perRun)
            count += run.size();
        areas.reserve(count);
        for (Rings& run : perRun)
            for (Ring& ring : run)
                areas.append(std::move(ring));
    } else {
        areas = outlineLoops(b.points, b.normal, b.joint, b.radius);
    }
    areas.append(circle(b.points.first(), b.radius));
    areas.append(circle(b.points.last(), b.radius));
    return areas;
}

// The pieces' union is the area around which their counter-clockwise outlines, summed, wind at
// least once: the outline of all pieces but the end circles (in runs or loops), and those
// circles. Empty when GEOS fails.
Rings filledBuffer(Buffer b)
{
    Rings areas = areasOf(b);
    // The joints are let go before the fill, whose memory is the call's peak: a long river's
    // joints and normals would otherwise sit beside GEOS's graph of its outline.
    b.normal = {};
    b.joint = {};
    if (areas.isEmpty())
        return {};
    return filled(std::move(areas));
}

}  // namespace

double area(const Ring& ring) { return std::abs(shoelace(ring)) / 2; }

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
        if (!points.isEmpty() && norm(line[i] - points.last()) <= kDuplicate)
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

Rings uniteOutlines(const Rings& rings)
{
    if (rings.size() < 2)
        return rings;
    // Each ring winds once round what it covers and never negatively, so the area wound round
    // a positive number of times is the union.
    QString error;
    const Geometria::Rings covered = Geometria::positiveFill(rings, &error);
    if (!error.isEmpty())
        return rings;  // as unite does: the pieces stay as they came
    return ringsOf(covered);
}

Rings roundBuffer(const Ring& line, double radius)
{
    const Ring points = dedup(line);
    if (!(radius > 0) || points.isEmpty())
        return {};
    if (points.size() == 1)
        return {circle(points.first(), radius)};
    return filledBuffer(Buffer(points, radius));
}

Rings roundBufferParts(const Ring& line, double radius)
{
    const Ring points = dedup(line);
    if (!(radius > 0) || points.size() < 2)
        return roundBuffer(points, radius);
    Buffer b(points, radius);
    const qsizetype runs = b.runs();
    const qsizetype groups = (runs + kRunsPerPart - 1) / kRunsPerPart;
    if (groups < 2)
        return filledBuffer(std::move(b));
    // Each group fills its runs and then their areas, with the end circle that lies at its end
    // of the line: no thread waits for the others between the two fills.
    std::vector<Rings> perGroup(static_cast<size_t>(groups));
    std::atomic<bool> failed{false};
    Paralelo::forEachIndex(groups, 1, [&](qsizetype g) {
        Rings areas;
        for (qsizetype i = g * kRunsPerPart; i < std::min(runs, (g + 1) * kRunsPerPart); ++i)
            if (!b.fillRun(i, areas))
                failed = true;
        if (g == 0)
            areas.append(circle(points.first(), radius));
        if (g == groups - 1)
            areas.append(circle(points.last(), radius));
        perGroup[size_t(g)] = filled(std::move(areas));
        if (perGroup[size_t(g)].isEmpty())
            failed = true;
    });
    if (failed)
        return {};  // as roundBuffer gives nothing when a fill fails
    Rings parts;
    for (Rings& group : perGroup)
        for (Ring& ring : group)
            parts.append(std::move(ring));
    return parts;
}

Rings clipToPerimeter(const Rings& rings, const Rings& perimeter)
{
    if (perimeter.isEmpty())
        return rings;
    // A ring reaching beyond the perimeter's box is not inside it, as the strip of a long river
    // often does; the perimeter's edges are banded only for a ring that may be.
    const QRectF box = boundsOf(perimeter);
    std::unique_ptr<EdgeBands> region;
    Rings out;
    for (const Ring& ring : rings) {
        bool inside = false;
        if (within(ring, box)) {
            if (!region)
                region = std::make_unique<EdgeBands>(perimeter);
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
    Ring a, b;
    if (side == Axis) {
        a = offsetLine(points, width / 2);
        b = offsetLine(points, -width / 2);
    } else {
        a = points;
        b = offsetLine(points, side == Left ? width : -width);
    }
    QPolygonF outline(a);
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        outline.append(b[i]);
    const Ring ring = cleanRing(outline);
    if (ring.size() < 3)
        return {};
    if (simple(ring))
        return {ring};
    // The strip runs over itself: the outline of what it covers, counted as the painter's
    // non-zero fill would count it, so a stretch walked twice is covered once.
    QString error;
    const Geometria::Rings covered = Geometria::windingFill({ring}, &error);
    if (!error.isEmpty())
        return {ring};
    return ringsOf(covered);
}

}  // namespace RoadBuffer
