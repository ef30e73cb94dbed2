#include "Geometria.h"

#include "BoxTree.h"
#include "Brasil.h"
#include "EdgeIndex.h"
#include "LineRuns.h"
#include "SweptBuffer.h"

#include <geos_c.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace Geometria {

double signedArea(const Ring& ring)
{
    const qsizetype n = ring.size();
    if (n < 3)
        return 0;
    const QPointF o = ring.first();
    double twice = 0;
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const QPointF a = ring[i] - o, b = ring[i + 1] - o;
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return twice / 2;
}

double area(const Ring& ring) { return std::abs(signedArea(ring)); }

void Box::add(const QPointF& p)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return;
    x0 = std::min(x0, p.x());
    y0 = std::min(y0, p.y());
    x1 = std::max(x1, p.x());
    y1 = std::max(y1, p.y());
}

void Box::add(const Box& b)
{
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
}

Box boxOf(const Ring& ring)
{
    Box b;
    for (const QPointF& p : ring)
        b.add(p);
    return b;
}

Ring measurablePoints(const Ring& raw, bool* dropped)
{
    const bool all = std::all_of(raw.cbegin(), raw.cend(), measurable);
    if (dropped)
        *dropped = !all;
    if (all)
        return raw;
    Ring p;
    for (const QPointF& v : raw)
        if (measurable(v))
            p.append(v);
    // Only a ring lost its closing copy with its first vertex: an open line whose two ends are
    // both damaged (with different values) stays open.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const bool closed = same(raw.first().x(), raw.last().x()) && same(raw.first().y(), raw.last().y());
    if (p.size() >= 3 && closed && !measurable(raw.first()) && p.first() != p.last())
        p.append(p.first());
    return p;
}

Box boxOf(const Rings& rings)
{
    Box b;
    for (const Ring& r : rings)
        for (const QPointF& p : r)
            b.add(p);
    return b;
}

bool isClosed(const Ring& points)
{
    return points.size() >= 4
           && std::hypot(points.constLast().x() - points.constFirst().x(),
                         points.constLast().y() - points.constFirst().y()) <= kCloseEnds;
}

namespace {

// Every overlay runs on GEOS's snap-rounding noder at this grid, in metres at the call's origin
// (see the header for why this size, and why a power of two).
constexpr double kGrid = 1.0 / (1 << 29);

// One GEOS context per call: nothing is shared between calls, so the helper
// can be used from any thread, and a failure's message belongs to its call.
class Context {
public:
    Context()
        : h(GEOS_init_r())
    {
        GEOSContext_setErrorMessageHandler_r(h, &Context::onError, this);
    }
    ~Context() { GEOS_finish_r(h); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const GEOSContextHandle_t h;
    QString lastError;

private:
    static void onError(const char* message, void* self)
    {
        static_cast<Context*>(self)->lastError = QString::fromUtf8(message);
    }
};

struct GeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const
    {
        if (g)
            GEOSGeom_destroy_r(h, g);
    }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

// A call's state: the context, and the origin that every coordinate is taken
// relative to, so that UTM magnitudes keep their full precision in GEOS.
struct Work {
    Context context;
    QPointF origin;
    bool failed = false;
    QString reason;  // why a result was refused, when GEOS itself reported nothing
    std::vector<double> scratch;  // the coordinates of the ring being read out of GEOS

    Geom own(GEOSGeometry* g) { return Geom(g, GeomDeleter{context.h}); }
    bool fail()
    {
        failed = true;
        return false;
    }
};

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPointF originOf(std::initializer_list<const Rings*> lists)
{
    for (const Rings* list : lists)
        for (const Ring& ring : *list)
            for (const QPointF& p : ring)
                if (finite(p))
                    return QPointF(std::round(p.x()), std::round(p.y()));
    return {};
}

// The line's points relative to the origin, non-finite ones dropped and near repeats merged.
// `kept` (when given) receives the positions in `line` of the points kept.
std::vector<double> cleanedLine(const Ring& line, const QPointF& origin, std::vector<qsizetype>* kept = nullptr)
{
    std::vector<double> xy;
    // Room for a ring's closing point too: growing a long ring's copy by one point would move
    // all of it.
    xy.reserve(size_t(line.size()) * 2 + 2);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QPointF& p = line[i];
        if (!finite(p))
            continue;
        const double x = p.x() - origin.x();
        const double y = p.y() - origin.y();
        if (!xy.empty()) {
            const double dx = x - xy[xy.size() - 2], dy = y - xy[xy.size() - 1];
            // A coordinate difference beyond the tolerance settles it without the square root.
            if (std::abs(dx) <= kSamePoint && std::abs(dy) <= kSamePoint && std::hypot(dx, dy) <= kSamePoint)
                continue;
        }
        xy.push_back(x);
        xy.push_back(y);
        if (kept)
            kept->push_back(i);
    }
    return xy;
}

// The ring as closed x, y pairs relative to the origin; empty when fewer than
// 3 distinct points are left.
std::vector<double> cleaned(const Ring& ring, const QPointF& origin, std::vector<qsizetype>* kept = nullptr)
{
    std::vector<double> xy = cleanedLine(ring, origin, kept);
    // The closing point, or one that closes within the tolerance, is the first point.
    while (xy.size() >= 4 && std::hypot(xy[xy.size() - 2] - xy[0], xy[xy.size() - 1] - xy[1]) <= kSamePoint) {
        xy.resize(xy.size() - 2);
        if (kept)
            kept->pop_back();
    }
    if (xy.size() < 6)
        return {};
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    return xy;
}

// Appends copies of the polygons of g (at any depth of collections) to parts.
bool collectPolygons(Work& w, const GEOSGeometry* g, std::vector<GEOSGeometry*>& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    const int type = GEOSGeomTypeId_r(h, g);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(h, g) == 1)
            return true;
        GEOSGeometry* copy = GEOSGeom_clone_r(h, g);
        if (!copy)
            return w.fail();
        parts.push_back(copy);
        return true;
    }
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i)
            if (!collectPolygons(w, GEOSGetGeometryN_r(h, g, i), parts))
                return false;
    }
    // Points and lines (what is left of a ring that encloses nothing) add no area.
    return true;
}

// The polygons of g gathered into one multipolygon: an overlay of areas may also yield the
// lines and points where its inputs only touch, or a sliver snapped flat onto the grid, which
// add no area and which the next overlay would refuse as input of mixed dimensions.
Geom polygonal(Work& w, Geom g)
{
    const GEOSContextHandle_t h = w.context.h;
    if (!g || GEOSGeomTypeId_r(h, g.get()) == GEOS_POLYGON || GEOSGeomTypeId_r(h, g.get()) == GEOS_MULTIPOLYGON)
        return g;
    std::vector<GEOSGeometry*> parts;
    if (!collectPolygons(w, g.get(), parts)) {
        for (GEOSGeometry* p : parts)
            GEOSGeom_destroy_r(h, p);
        return w.own(nullptr);
    }
    Geom multi = w.own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size())));
    if (!multi) {
        for (GEOSGeometry* p : parts)
            GEOSGeom_destroy_r(h, p);
        w.fail();
    }
    return multi;
}

// Polygons gathered for one union; those not handed over are destroyed with it.
struct Parts {
    GEOSContextHandle_t h;
    std::vector<GEOSGeometry*> list;
    ~Parts()
    {
        for (GEOSGeometry* g : list)
            if (g)
                GEOSGeom_destroy_r(h, g);
    }
};

// GEOS's rings of closed x, y pairs (as `cleaned` gives them); null on a failure.
GEOSGeometry* linearRing(GEOSContextHandle_t h, const std::vector<double>& xy)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), xy.size() / 2, 0, 0);
    return seq ? GEOSGeom_createLinearRing_r(h, seq) : nullptr;
}

GEOSGeometry* polygonOf(GEOSContextHandle_t h, const std::vector<double>& xy)
{
    GEOSGeometry* shell = linearRing(h, xy);
    return shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr;
}

// Adds the polygon, or when it is not valid its pieces by the even-odd rule; takes it.
bool addPolygon(Work& w, Geom polygon, Parts& parts)
{
    const char valid = GEOSisValid_r(w.context.h, polygon.get());
    if (valid == 1) {
        parts.list.push_back(polygon.release());
        return true;
    }
    Geom repaired = w.own(valid == 0 ? GEOSMakeValid_r(w.context.h, polygon.get()) : nullptr);
    return (repaired && collectPolygons(w, repaired.get(), parts.list)) || w.fail();
}

Geom oddFaces(Work& w, const std::vector<double>& xy, bool* noded = nullptr);

// Each ring as a polygon of its own; false on a failure.
bool addRings(Work& w, const Rings& rings, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    for (const Ring& ring : rings) {
        const std::vector<double> xy = cleaned(ring, w.origin);
        if (xy.empty())
            continue;
        Geom polygon = w.own(polygonOf(h, xy));
        const char valid = polygon ? GEOSisValid_r(h, polygon.get()) : 2;
        if (valid == 1) {
            parts.list.push_back(polygon.release());
            continue;
        }
        if (valid != 0)
            return w.fail();
        // A ring crossing or touching itself, a keyhole among them, is taken apart into the
        // faces of its even-odd fill: MakeValid's repair of a keyhole whose holes touch one
        // another can come out smaller than the ring.
        bool noded = false;
        const Geom faces = oddFaces(w, xy, &noded);
        if (w.failed)
            return false;
        // Faces found but none kept: every point the ring encloses it encloses an even number of
        // times (an outline run round twice), and it fills nothing. No face at all: a ring
        // enclosing nothing, or one GEOS cannot measure (coordinates near overflow), which its
        // own repair then reports.
        if (faces ? !collectPolygons(w, faces.get(), parts.list)
                  : !noded && !addPolygon(w, std::move(polygon), parts))
            return w.fail();
    }
    return true;
}

// Twice the signed area of closed x, y pairs; positive counter-clockwise.
double twiceSignedArea(const std::vector<double>& xy)
{
    double twice = 0;
    for (size_t i = 0; i + 3 < xy.size(); i += 2)
        twice += xy[i] * xy[i + 3] - xy[i + 2] * xy[i + 1];
    return twice;
}

// Pieces in the result form, each outer ring with the clockwise holes after it; false on a failure.
bool addPieces(Work& w, const Rings& pieces, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    int i = 0;
    while (i < pieces.size()) {
        const std::vector<double> shell = cleaned(pieces[i++], w.origin);
        if (shell.empty() || twiceSignedArea(shell) <= 0)
            continue;  // no area, or a hole without its outer ring
        Parts holes{h, {}};
        for (; i < pieces.size(); ++i) {
            const std::vector<double> xy = cleaned(pieces[i], w.origin);
            if (xy.empty())
                continue;
            if (twiceSignedArea(xy) > 0)
                break;  // the next piece
            GEOSGeometry* hole = linearRing(h, xy);
            if (!hole)
                return w.fail();
            holes.list.push_back(hole);
        }
        GEOSGeometry* outer = linearRing(h, shell);
        if (!outer)
            return w.fail();
        std::vector<GEOSGeometry*> taken;
        taken.swap(holes.list);  // GEOS takes the rings, whether it succeeds or not
        Geom polygon = w.own(GEOSGeom_createPolygon_r(h, outer, taken.data(), unsigned(taken.size())));
        // Coordinates rounded on their way through the drawing can make a hole that touched its
        // outer ring cross it by a hair.
        if (!polygon || !addPolygon(w, std::move(polygon), parts))
            return w.fail();
    }
    return true;
}

// The area and the outline's length of a geometry, summed over what a list or an overlay holds.
struct Extent {
    double area = 0;
    double length = 0;
};

bool measure(Work& w, const GEOSGeometry* g, Extent& e)
{
    double area = 0, length = 0;
    if (!g || !GEOSArea_r(w.context.h, g, &area) || !GEOSLength_r(w.context.h, g, &length))
        return w.fail();
    e.area += area;
    e.length += length;
    return true;
}

// Whether an overlay's result, of area `area`, lies between the bounds its inputs set, widened by
// what snapping may move: every vertex moves by less than the grid, so an area by less than the
// grid times the length of the outlines, and the sums of the areas round at about 1e-12 of them.
// A result outside is refused with the figures, as a failure of GEOS.
bool plausible(Work& w, const QString& what, double area, double low, double high, double length, double scale)
{
    const double slack = 2 * kGrid * length + 1e-9 * scale;
    if (area >= low - slack && area <= high + slack)
        return true;
    auto m2 = [](double v) { return br().toString(v, 'f', 4) + QStringLiteral(" m²"); };
    w.reason = QStringLiteral("%1 deu %2, fora do que as entradas permitem (de %3 a %4); o resultado foi descartado")
                   .arg(what, m2(area), m2(std::max(0.0, low)), m2(high));
    return w.fail();
}

// The overlay of two areas, on the grid, checked against the areas of both: an intersection holds
// no more than the smaller, a difference no more than `a` and no less than `a` less `b`, a
// symmetric difference no less than the difference of the two and no more than their sum. Null
// on a failure.
enum class Op { Intersection, Difference, SymDifference };

Geom overlaid(Work& w, const GEOSGeometry* a, const GEOSGeometry* b, Op op)
{
    const GEOSContextHandle_t h = w.context.h;
    Extent ea, eb, er;
    if (!measure(w, a, ea) || !measure(w, b, eb))
        return w.own(nullptr);
    Geom result = polygonal(w, w.own(op == Op::Intersection ? GEOSIntersectionPrec_r(h, a, b, kGrid)
                                     : op == Op::Difference ? GEOSDifferencePrec_r(h, a, b, kGrid)
                                                            : GEOSSymDifferencePrec_r(h, a, b, kGrid)));
    if (!result || !measure(w, result.get(), er)) {
        w.fail();
        return w.own(nullptr);
    }
    const double A = ea.area, B = eb.area, length = ea.length + eb.length, scale = A + B;
    const bool ok = op == Op::Intersection
                        ? plausible(w, QStringLiteral("A interseção"), er.area, 0, std::min(A, B), length, scale)
                    : op == Op::Difference
                        ? plausible(w, QStringLiteral("A diferença"), er.area, A - B, A, length, scale)
                        : plausible(w, QStringLiteral("A diferença simétrica"), er.area, std::abs(A - B), A + B,
                                    length, scale);
    return ok ? std::move(result) : w.own(nullptr);
}

// The gathered geometries as one collection of the type, which then owns them; null on a
// failure, the geometries then left to `parts`.
Geom collection(Work& w, Parts& parts, int type)
{
    Geom c = w.own(GEOSGeom_createCollection_r(w.context.h, type, parts.list.data(), unsigned(parts.list.size())));
    if (c)
        parts.list.clear();
    else
        w.fail();
    return c;
}

// The box of each geometry (by position in `g`), widened by `margin` on every side.
template <class Geometry>
bool boxesOf(Work& w, const std::vector<Geometry*>& g, double margin, std::vector<Box>& boxes)
{
    const GEOSContextHandle_t h = w.context.h;
    boxes.assign(g.size(), Box());
    for (size_t i = 0; i < g.size(); ++i) {
        Box& b = boxes[i];
        if (!GEOSGeom_getExtent_r(h, g[i], &b.x0, &b.y0, &b.x1, &b.y1))
            return w.fail();
        b.x0 -= margin, b.y0 -= margin, b.x1 += margin, b.y1 += margin;
    }
    return true;
}

// Two polygons whose boxes, each widened by this, do not meet neither meet nor come within what
// the grid snaps together.
constexpr double kApart = 8 * kGrid;

// Groups of the polygons (by their positions in `g`) whose boxes, widened by a few grid steps,
// chain together: boxes of different groups lie apart by more than those steps, so their polygons
// neither meet nor come within what the grid snaps together, and each group's union is the
// union's part there. Each group ascending, the groups in the order of their first polygon.
bool clustersOf(Work& w, const std::vector<GEOSGeometry*>& g, std::vector<std::vector<int>>& clusters)
{
    std::vector<Box> boxes;
    if (!boxesOf(w, g, kApart, boxes))
        return false;
    clusters = BoxTree::chains(boxes);
    return true;
}

// The polygons of a polygon or a multipolygon, not copied.
std::vector<const GEOSGeometry*> polygonsIn(Work& w, const GEOSGeometry* g)
{
    const GEOSContextHandle_t h = w.context.h;
    std::vector<const GEOSGeometry*> out;
    if (GEOSGeomTypeId_r(h, g) == GEOS_POLYGON) {
        if (GEOSisEmpty_r(h, g) != 1)
            out.push_back(g);
        return out;
    }
    const int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* p = GEOSGetGeometryN_r(h, g, i);
        if (p && GEOSGeomTypeId_r(h, p) == GEOS_POLYGON && GEOSisEmpty_r(h, p) != 1)
            out.push_back(p);
    }
    return out;
}

// A clone of the ring; null on a failure.
GEOSGeometry* ringCopy(Work& w, const GEOSGeometry* ring)
{
    GEOSGeometry* copy = ring ? GEOSGeom_clone_r(w.context.h, ring) : nullptr;
    if (!copy)
        w.fail();
    return copy;
}

// The polygon with the outer rings of `inner` added as holes: each lies strictly inside it and
// apart from the others but for touching points, so this is the difference, made without an
// overlay, and checked to hold exactly the areas taken away. Null on a failure.
Geom punched(Work& w, const GEOSGeometry* polygon, const std::vector<const GEOSGeometry*>& inner)
{
    const GEOSContextHandle_t h = w.context.h;
    Parts holes{h, {}};
    const int own = GEOSGetNumInteriorRings_r(h, polygon);
    if (own < 0) {
        w.fail();
        return w.own(nullptr);
    }
    for (int i = 0; i < own; ++i) {
        GEOSGeometry* hole = ringCopy(w, GEOSGetInteriorRingN_r(h, polygon, i));
        if (!hole)
            return w.own(nullptr);
        holes.list.push_back(hole);
    }
    Extent taken, whole;
    if (!measure(w, polygon, whole))
        return w.own(nullptr);
    for (const GEOSGeometry* g : inner) {
        if (!measure(w, g, taken))
            return w.own(nullptr);
        GEOSGeometry* hole = ringCopy(w, GEOSGetExteriorRing_r(h, g));
        if (!hole)
            return w.own(nullptr);
        holes.list.push_back(hole);
    }
    GEOSGeometry* shell = ringCopy(w, GEOSGetExteriorRing_r(h, polygon));
    if (!shell)
        return w.own(nullptr);
    std::vector<GEOSGeometry*> rings;
    rings.swap(holes.list);  // GEOS takes the rings, whether it succeeds or not
    Geom result = w.own(GEOSGeom_createPolygon_r(h, shell, rings.data(), unsigned(rings.size())));
    Extent e;
    if (!result || !measure(w, result.get(), e)) {
        w.fail();
        return w.own(nullptr);
    }
    const double expected = whole.area - taken.area;
    if (!plausible(w, QStringLiteral("A diferença"), e.area, expected, expected, whole.length + taken.length,
                   whole.area + taken.area))
        return w.own(nullptr);
    return result;
}

// a - b, where a and b are each polygons apart from one another (a union's result), by groups of
// the pieces of `a` whose boxes chain within a few grid steps: each group loses only the pieces of
// b whose boxes meet its pieces' boxes, a group that meets none passes through, and pieces of b
// without holes lying strictly inside a piece, farther than those steps from its outline, that no
// other piece of b crosses become its holes without an overlay. A group with a piece that some
// piece of b crosses goes through one overlay: pieces of `a` a grid step apart, each snapped on
// its own, could be bent onto one another and come out sharing a side. A drawing with many small
// areas taken out of a large one costs the few that cross its outline. Null on a failure.
Geom differenceByPieces(Work& w, const GEOSGeometry* a, const GEOSGeometry* b)
{
    const GEOSContextHandle_t h = w.context.h;
    const std::vector<const GEOSGeometry*> as = polygonsIn(w, a), bs = polygonsIn(w, b);
    if (as.size() <= 1 && bs.size() <= 1)
        return overlaid(w, a, b, Op::Difference);
    std::vector<Box> boxesA, boxesB, widened;
    if (!boxesOf(w, as, 0, boxesA) || !boxesOf(w, bs, 0, boxesB) || !boxesOf(w, as, kApart, widened))
        return w.own(nullptr);
    const BoxTree tree(boxesB);
    const std::vector<std::vector<int>> groups = BoxTree::chains(widened);
    using Prepared = std::unique_ptr<const GEOSPreparedGeometry, std::function<void(const GEOSPreparedGeometry*)>>;
    auto prepare = [h](const GEOSGeometry* g) {
        return Prepared(g ? GEOSPrepare_r(h, g) : nullptr,
                        [h](const GEOSPreparedGeometry* p) { GEOSPreparedGeom_destroy_r(h, p); });
    };
    Parts result{h, {}};
    std::vector<int> found;
    // Per piece of the group: the pieces of b that meet its box, in b's order (so the result does
    // not hang on the tree's), and those of them that become its holes.
    std::vector<std::vector<int>> meeting, inner;
    for (const std::vector<int>& group : groups) {
        meeting.assign(group.size(), {});
        inner.assign(group.size(), {});
        bool crossed = false;
        for (size_t m = 0; m < group.size() && !crossed; ++m) {
            const GEOSGeometry* piece = as[size_t(group[m])];
            found.clear();
            tree.meeting(boxesA[size_t(group[m])], found);
            std::sort(found.begin(), found.end());
            meeting[m] = found;
            if (found.empty())
                continue;
            const Prepared prepared = prepare(piece);
            if (!prepared) {
                w.fail();
                return w.own(nullptr);
            }
            // The outline, only once a piece of b lies inside: a hole within a grid step of it
            // would be a sliver the grid leaves out, and once the origin is added back at UTM
            // magnitudes the two sides can round onto each other.
            Geom outline = w.own(nullptr);
            Prepared preparedOutline = prepare(nullptr);
            for (int i : found) {
                const GEOSGeometry* g = bs[size_t(i)];
                char inside = GEOSGetNumInteriorRings_r(h, g) == 0 ? GEOSPreparedContainsProperly_r(h, prepared.get(), g) : 0;
                if (inside == 1) {
                    if (!preparedOutline) {
                        outline = w.own(GEOSBoundary_r(h, piece));
                        preparedOutline = prepare(outline.get());
                        if (!preparedOutline) {
                            w.fail();
                            return w.own(nullptr);
                        }
                    }
                    const char close = GEOSPreparedDistanceWithin_r(h, preparedOutline.get(), g, kApart);
                    inside = close == 2 ? 2 : close == 1 ? 0 : 1;
                }
                if (inside == 2) {
                    w.fail();
                    return w.own(nullptr);
                }
                if (inside == 1)
                    inner[m].push_back(i);
                else
                    crossed = true;
            }
        }
        if (!crossed) {
            for (size_t m = 0; m < group.size(); ++m) {
                const GEOSGeometry* piece = as[size_t(group[m])];
                if (meeting[m].empty()) {
                    GEOSGeometry* copy = GEOSGeom_clone_r(h, piece);
                    if (!copy) {
                        w.fail();
                        return w.own(nullptr);
                    }
                    result.list.push_back(copy);
                    continue;
                }
                std::vector<const GEOSGeometry*> holes;
                for (int i : inner[m])
                    holes.push_back(bs[size_t(i)]);
                const Geom cut = punched(w, piece, holes);
                if (!cut || !collectPolygons(w, cut.get(), result.list))
                    return w.own(nullptr);
            }
            continue;
        }
        // The whole group against every piece of b that meets one of its pieces' boxes.
        Parts pieces{h, {}}, taken{h, {}};
        std::vector<int> all;
        for (size_t m = 0; m < group.size(); ++m) {
            GEOSGeometry* copy = GEOSGeom_clone_r(h, as[size_t(group[m])]);
            if (!copy) {
                w.fail();
                return w.own(nullptr);
            }
            pieces.list.push_back(copy);
            found.clear();
            tree.meeting(boxesA[size_t(group[m])], found);
            all.insert(all.end(), found.begin(), found.end());
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (int i : all) {
            GEOSGeometry* copy = GEOSGeom_clone_r(h, bs[size_t(i)]);
            if (!copy) {
                w.fail();
                return w.own(nullptr);
            }
            taken.list.push_back(copy);
        }
        const Geom from = collection(w, pieces, GEOS_MULTIPOLYGON);
        const Geom sub = from ? collection(w, taken, GEOS_MULTIPOLYGON) : w.own(nullptr);
        if (!sub)
            return w.own(nullptr);
        const Geom cut = overlaid(w, from.get(), sub.get(), Op::Difference);
        if (!cut || !collectPolygons(w, cut.get(), result.list))
            return w.own(nullptr);
    }
    return collection(w, result, GEOS_MULTIPOLYGON);
}

// The union `u` of `count` pieces, the largest of area `largest`, all of them `sum`, checked: it
// holds at least the largest and at most all of them. Null on a failure.
Geom checkedUnion(Work& w, Geom u, size_t count, double largest, const Extent& sum)
{
    Extent e;
    if (!u || !measure(w, u.get(), e)) {
        w.fail();
        return w.own(nullptr);
    }
    if (!plausible(w, QStringLiteral("A união de %1 peças").arg(count), e.area, largest, sum.area, sum.length,
                   sum.area))
        return w.own(nullptr);
    return u;
}

// The union of polygons, checked: it holds at least its largest piece and at most all of them.
// Takes the polygons; null on a failure.
Geom unitedGroup(Work& w, std::vector<GEOSGeometry*> group)
{
    const GEOSContextHandle_t h = w.context.h;
    Parts parts{h, std::move(group)};
    Extent sum;
    double largest = 0;
    for (const GEOSGeometry* g : parts.list) {
        Extent one;
        if (!measure(w, g, one))
            return w.own(nullptr);
        largest = std::max(largest, one.area);
        sum.area += one.area;
        sum.length += one.length;
    }
    const size_t count = parts.list.size();
    Geom all = collection(w, parts, GEOS_GEOMETRYCOLLECTION);
    if (!all)
        return w.own(nullptr);
    return checkedUnion(w, polygonal(w, w.own(GEOSUnaryUnionPrec_r(h, all.get(), kGrid))), count, largest, sum);
}

// The union of the gathered polygons; null when there are none or on a failure (check w.failed).
// Groups of polygons lying apart are united each on its own and put side by side, and a polygon
// apart from all others (one valid polygon is its own union) passes through untouched: a drawing
// of many separate areas costs their few overlaps, not an overlay of all of them at once.
Geom united(Work& w, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    if (w.failed || parts.list.empty())
        return w.own(nullptr);
    if (parts.list.size() == 1) {
        GEOSGeometry* one = parts.list.front();
        parts.list.clear();
        return w.own(one);
    }
    std::vector<std::vector<int>> clusters;
    if (!clustersOf(w, parts.list, clusters))
        return w.own(nullptr);
    if (clusters.size() == 1) {
        std::vector<GEOSGeometry*> all;
        all.swap(parts.list);
        return unitedGroup(w, std::move(all));
    }
    Parts result{h, {}};
    for (const std::vector<int>& cluster : clusters) {
        if (cluster.size() == 1) {
            result.list.push_back(parts.list[size_t(cluster.front())]);
            parts.list[size_t(cluster.front())] = nullptr;
            continue;
        }
        std::vector<GEOSGeometry*> group;
        for (int i : cluster) {
            group.push_back(parts.list[size_t(i)]);
            parts.list[size_t(i)] = nullptr;
        }
        const Geom u = unitedGroup(w, std::move(group));
        if (!u || !collectPolygons(w, u.get(), result.list))
            return w.own(nullptr);
    }
    parts.list.clear();
    return collection(w, result, GEOS_MULTIPOLYGON);
}

// The union of the rings as one GEOS geometry; null when there is no area
// (check w.failed to tell a failure).
Geom unionOf(Work& w, const Rings& rings)
{
    Parts parts{w.context.h, {}};
    addRings(w, rings, parts);
    return united(w, parts);
}

bool appendRing(Work& w, const GEOSGeometry* ring, bool outer, Rings& out)
{
    const GEOSContextHandle_t h = w.context.h;
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, ring);
    unsigned int n = 0;
    char ccw = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n) || (n >= 4 && !GEOSCoordSeq_isCCW_r(h, seq, &ccw)))
        return w.fail();
    if (n < 4)
        return true;
    // A buffer's ring runs to tens of thousands of points: they come out in one copy, not one
    // call each.
    w.scratch.resize(size_t(n) * 2);
    if (!GEOSCoordSeq_copyToBuffer_r(h, seq, w.scratch.data(), 0, 0))
        return w.fail();
    Ring points(static_cast<qsizetype>(n), QPointF());
    QPointF* kept = points.data();
    qsizetype count = 0;
    // Points that stay apart by more than a millionth of a millionth of the coordinates'
    // size (QPointF's comparison), some micrometres at UTM magnitudes.
    qsizetype apart = 0;
    QPointF anchor;
    for (size_t i = 0; i < w.scratch.size(); i += 2) {
        // Points apart by less than the rounding of drawing coordinates become
        // one once the origin is added back. Compared exactly: merged by QPointF's
        // comparison, distinct vertices moved by micrometres, far past the grid, and crossed
        // a neighbouring piece, and a ring lost its closing point.
        const QPointF p(w.scratch[i] + w.origin.x(), w.scratch[i + 1] + w.origin.y());
        if (apart == 0 || anchor != p) {
            anchor = p;
            ++apart;
        }
        if (count == 0 || !samePoint(kept[count - 1], p))
            kept[count++] = p;
    }
    points.resize(count);
    // A ring that micrometres hold all round is a sliver the snapping left, and goes whole:
    // leaving out a hole or a piece cannot make the rest invalid, as moving a vertex can.
    if (apart < 4 || points.size() < 4)
        return true;
    if ((ccw != 0) != outer)
        std::reverse(points.begin(), points.end());
    out.append(std::move(points));
    return true;
}

bool appendPolygons(Work& w, const GEOSGeometry* g, Rings& out)
{
    const GEOSContextHandle_t h = w.context.h;
    const int type = GEOSGeomTypeId_r(h, g);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(h, g) == 1)
            return true;
        const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, g);
        const int holes = GEOSGetNumInteriorRings_r(h, g);
        if (!shell || holes < 0 || !appendRing(w, shell, true, out))
            return w.fail();
        for (int i = 0; i < holes; ++i) {
            const GEOSGeometry* hole = GEOSGetInteriorRingN_r(h, g, i);
            if (!hole || !appendRing(w, hole, false, out))
                return w.fail();
        }
        return true;
    }
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i)
            if (!appendPolygons(w, GEOSGetGeometryN_r(h, g, i), out))
                return false;
    }
    return true;
}

Rings finish(Work& w, const Geom& result, QString* error)
{
    Rings out;
    if (!w.failed && result && !appendPolygons(w, result.get(), out))
        out.clear();
    if (w.failed) {
        if (error)
            *error = QStringLiteral("Não foi possível calcular a geometria: %1")
                         .arg(!w.reason.isEmpty()             ? w.reason
                              : w.context.lastError.isEmpty() ? QStringLiteral("erro do GEOS")
                                                              : w.context.lastError);
        return {};
    }
    return out;
}

Rings overlay(const Rings& a, const Rings& b, Op op, bool keepAWithoutB, QString* error)
{
    Work w;
    w.origin = originOf({&a, &b});
    Geom ua = unionOf(w, a);
    if (!ua)
        return finish(w, ua, error);
    Geom ub = unionOf(w, b);
    if (!ub)
        return finish(w, keepAWithoutB ? ua : ub, error);
    if (op == Op::Difference)
        return finish(w, differenceByPieces(w, ua.get(), ub.get()), error);
    return finish(w, overlaid(w, ua.get(), ub.get(), op), error);
}

// A face's winding number is read at a point inside it against the loops as they were given,
// which the noding moved by up to a grid step's half-diagonal; a point that close to a side of the
// face can lie on the other side of the loop's own side. GEOS's point on a face's surface is the
// middle of its widest cut at half the face's height, and there a face may be only a spike the grid
// squeezed to a step or two, with the face's body above or below it (an octagon with spikes run
// out and back within a nanometre lost a 41 m² face of 1,131 m² read there). Such a point is
// replaced by one of the face less a margin of a few steps, when any of it is left; a face thinner
// than that everywhere is a sliver that can add no more than the grid moves, and keeps its point.
// False on a failure.
bool clearOfSides(Work& w, const GEOSGeometry* face, Geom& inner)
{
    const GEOSContextHandle_t h = w.context.h;
    constexpr double kClear = 4 * kGrid;
    const int holes = GEOSGetNumInteriorRings_r(h, face);
    if (holes < 0)
        return false;
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = -1; k < holes; ++k) {
        const GEOSGeometry* ring = k < 0 ? GEOSGetExteriorRing_r(h, face) : GEOSGetInteriorRingN_r(h, face, k);
        double d = 0;
        if (!ring || !GEOSDistance_r(h, inner.get(), ring, &d))
            return false;
        nearest = std::min(nearest, d);
    }
    if (nearest > kClear)
        return true;
    Geom body = w.own(GEOSBuffer_r(h, face, -2 * kClear, 8));
    if (!body)
        return false;
    if (GEOSisEmpty_r(h, body.get()) != 0)
        return true;
    Geom point = w.own(GEOSPointOnSurface_r(h, body.get()));
    if (!point)
        return false;
    if (GEOSisEmpty_r(h, point.get()) == 0)
        inner = std::move(point);
    return true;
}

// The faces of the noded linework of closed loops (x, y pairs relative to the origin) that
// `keep` accepts for their winding number, united; null when none is kept (check w.failed).
// `anyFace` (when given) is set when the noding gave at least one face with area.
template <typename Keep>
Geom keptFaces(Work& w, const std::vector<std::vector<double>>& loops, Keep keep, bool* anyFace)
{
    const GEOSContextHandle_t h = w.context.h;
    Parts parts{h, {}};
    for (const std::vector<double>& xy : loops) {
        GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), xy.size() / 2, 0, 0);
        GEOSGeometry* g = seq ? GEOSGeom_createLineString_r(h, seq) : nullptr;
        if (!g) {
            w.fail();
            return w.own(nullptr);
        }
        parts.list.push_back(g);
    }
    if (parts.list.empty())
        return w.own(nullptr);
    Geom lines = collection(w, parts, GEOS_MULTILINESTRING);
    if (!lines)
        return lines;
    // The union of the linework splits every edge where another meets it and merges edges that
    // run over one another; the faces between those edges each have one winding number.
    Geom noded = w.own(GEOSUnaryUnionPrec_r(h, lines.get(), kGrid));
    const GEOSGeometry* nodedPtr = noded.get();
    Geom faces = w.own(noded ? GEOSPolygonize_r(h, &nodedPtr, 1) : nullptr);
    if (!faces) {
        w.fail();
        return faces;
    }
    // Each face is asked once; the shared index keeps the edges near each point at hand.
    Rings rings;
    rings.reserve(qsizetype(loops.size()));
    for (const std::vector<double>& xy : loops) {
        Ring& r = rings.emplace_back();
        r.reserve(qsizetype(xy.size() / 2));
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            r.append(QPointF(xy[i], xy[i + 1]));
    }
    const EdgeIndex winding(rings);
    Extent faceSum;
    const int n = GEOSGetNumGeometries_r(h, faces.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(h, faces.get(), i);
        Geom inner = w.own(face ? GEOSPointOnSurface_r(h, face) : nullptr);
        double x = 0, y = 0;
        if (!inner) {
            w.fail();
            return inner;
        }
        if (GEOSisEmpty_r(h, inner.get()) != 0)
            continue;  // a face without area
        if (anyFace)
            *anyFace = true;
        if (!clearOfSides(w, face, inner) || !GEOSGeomGetX_r(h, inner.get(), &x) || !GEOSGeomGetY_r(h, inner.get(), &y)) {
            w.fail();
            return w.own(nullptr);
        }
        if (!keep(winding.winding(QPointF(x, y))))
            continue;
        if (!measure(w, face, faceSum))
            return w.own(nullptr);
        GEOSGeometry* copy = GEOSGeom_clone_r(h, face);
        if (!copy) {
            w.fail();
            return w.own(nullptr);
        }
        parts.list.push_back(copy);
    }
    if (parts.list.empty())
        return w.own(nullptr);
    Geom kept = collection(w, parts, GEOS_GEOMETRYCOLLECTION);
    if (!kept)
        return kept;
    // The faces of one noding share their sides exactly: a coverage, dissolved cheaply, and
    // holding exactly the faces' area, which never overlap. GEOS checks its coverage union's area
    // only to 1e-6 of it, and has left out a face a fifth of a micrometre wide (7.8e-7 m² of a
    // ring of 194 m² whose sides ran back along one another within micrometres): where the
    // dissolve holds less or more than the faces, they are united by the overlay instead.
    const auto holdsFaces = [&](const Extent& e) {
        return std::abs(e.area - faceSum.area) <= 2 * kGrid * faceSum.length + 1e-9 * faceSum.area;
    };
    const bool failedBefore = w.failed;
    Geom result = w.own(GEOSCoverageUnion_r(h, kept.get()));
    Extent e;
    if (!result || !measure(w, result.get(), e) || !holdsFaces(e)) {
        w.failed = failedBefore;  // the overlay is tried in its place
        e = Extent();
        result = w.own(GEOSUnaryUnionPrec_r(h, kept.get(), kGrid));
        if (!result || !measure(w, result.get(), e)) {
            w.fail();
            return w.own(nullptr);
        }
    }
    if (!plausible(w, QStringLiteral("A junção das faces do anel"), e.area, faceSum.area, faceSum.area,
                   faceSum.length, faceSum.area))
        return w.own(nullptr);
    return result;
}

// The even-odd fill of one closed loop, null when it encloses nothing (check w.failed).
Geom oddFaces(Work& w, const std::vector<double>& xy, bool* noded)
{
    return keptFaces(w, std::vector<std::vector<double>>{xy}, [](int wn) { return wn % 2 != 0; }, noded);
}

}  // namespace

Rings intersectOdd(const Rings& a, const Rings& b, QString* error)
{
    Work w;
    w.origin = originOf({&a, &b});
    const GEOSContextHandle_t h = w.context.h;
    Geom ua = unionOf(w, a);
    if (!ua)
        return finish(w, ua, error);
    // Intersection distributes over the symmetric difference: each ring is cut down to `a`
    // first, so the pairing below works on pieces the size of `a`, however large the rings.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!GEOSGeom_getXMin_r(h, ua.get(), &x0) || !GEOSGeom_getYMin_r(h, ua.get(), &y0)
        || !GEOSGeom_getXMax_r(h, ua.get(), &x1) || !GEOSGeom_getYMax_r(h, ua.get(), &y1)) {
        w.fail();
        return finish(w, ua, error);
    }
    auto away = [&](const Ring& ring) {
        double rx0 = INFINITY, ry0 = INFINITY, rx1 = -INFINITY, ry1 = -INFINITY;
        for (const QPointF& p : ring) {
            if (!finite(p))
                continue;
            const double x = p.x() - w.origin.x(), y = p.y() - w.origin.y();
            rx0 = std::min(rx0, x), ry0 = std::min(ry0, y), rx1 = std::max(rx1, x), ry1 = std::max(ry1, y);
        }
        return rx1 < x0 || rx0 > x1 || ry1 < y0 || ry0 > y1;
    };
    std::vector<Geom> pieces;
    for (const Ring& ring : b) {
        // A ring whose box misses `a` adds nothing; most rings of a map lie beside the area.
        if (away(ring))
            continue;
        Geom one = unionOf(w, Rings{ring});
        if (w.failed)
            return finish(w, one, error);
        if (!one)
            continue;
        Geom cut = overlaid(w, ua.get(), one.get(), Op::Intersection);
        if (!cut) {
            w.fail();
            return finish(w, cut, error);
        }
        if (GEOSisEmpty_r(h, cut.get()) != 1)
            pieces.push_back(std::move(cut));
    }
    if (pieces.empty())
        return {};
    // Paired in a balanced tree, so no piece passes through more than log2(n) overlays.
    while (pieces.size() > 1) {
        std::vector<Geom> next;
        for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
            Geom x = overlaid(w, pieces[i].get(), pieces[i + 1].get(), Op::SymDifference);
            if (!x) {
                w.fail();
                return finish(w, x, error);
            }
            next.push_back(std::move(x));
        }
        if (pieces.size() % 2 == 1)
            next.push_back(std::move(pieces.back()));
        pieces.swap(next);
    }
    return finish(w, pieces.front(), error);
}

namespace {

// GEOS draws a flat-capped line's outline as one offset curve and keeps what that curve winds
// round at least once. That curve is the outline of every segment's rectangle and every joint's
// outer fill but for a patch it cuts off on the inner side of each joint, near the vertex, within
// the distance of it: the patch lies in both rectangles at the joint, so the curve still winds
// once round it, when both segments are at least the distance times the sine of the turn long.
// Where one is shorter the patch reaches past its rectangle, and whatever the stroke holds there
// goes (what the segments before a short end segment reach past the cap, a stretch of the line
// folding back over its end). Past a right angle the inner sides meet only on segments at least
// the distance times the tangent of half the turn long, which grows without bound as the line
// turns back: on a zigzag of 2 m segments turning by 179.7 degrees, at 203 m, GEOS's outline left
// out the whole fill of one joint (65,974 m² of 130,437 m²) where both segments were longer than
// the sine's bound. Whether a line (x, y pairs) has such a joint.
bool outlineFallsShort(const std::vector<double>& xy, double distance)
{
    const size_t n = xy.size() / 2;
    for (size_t k = 1; k + 1 < n; ++k) {
        const double ax = xy[2 * k] - xy[2 * k - 2], ay = xy[2 * k + 1] - xy[2 * k - 1];
        const double bx = xy[2 * k + 2] - xy[2 * k], by = xy[2 * k + 3] - xy[2 * k + 1];
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        const double cross = std::abs(ax * by - ay * bx), dot = ax * bx + ay * by;
        // min(la, lb) < distance * |sin(turn)|, the sine being |a x b| / (la lb); past a right
        // angle min(la, lb) <= distance * tan(turn / 2), the tangent |a x b| / (la lb + a . b),
        // which holds for a line turning straight back too.
        if (dot >= 0 ? std::min(la, lb) * la * lb < distance * cross
                     : std::min(la, lb) * (la * lb + dot) <= distance * cross)
            return true;
    }
    return false;
}

// The stroke of the line (x, y pairs) piece by piece, added to the parts: every segment's
// rectangle and the fill on the outer side of every joint, with as many even chords as GEOS
// gives a round join (the nearest count at quadrantSegments a quarter). Their union is the
// flat-ended buffer by its own rule. False on a failure.
bool addStrokePieces(Work& w, const std::vector<double>& xy, double distance, int quadrantSegments, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    const auto add = [&](const Ring& piece) {
        const std::vector<double> closed = cleaned(piece, QPointF());
        if (closed.empty())
            return true;
        GEOSGeometry* polygon = polygonOf(h, closed);
        if (!polygon)
            return w.fail();
        parts.list.push_back(polygon);
        return true;
    };
    const qsizetype n = qsizetype(xy.size() / 2);
    const auto at = [&](qsizetype k) { return QPointF(xy[size_t(2 * k)], xy[size_t(2 * k + 1)]); };
    for (qsizetype k = 0; k + 1 < n; ++k) {
        const QPointF a = at(k + 1) - at(k);
        const double la = std::hypot(a.x(), a.y());
        const QPointF normal = QPointF(-a.y(), a.x()) * (distance / la);
        if (!add(Ring{at(k) + normal, at(k) - normal, at(k + 1) - normal, at(k + 1) + normal}))
            return false;
        if (k + 2 >= n)
            break;
        const QPointF b = at(k + 2) - at(k + 1);
        const double turn = std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
        if (std::abs(turn) <= 1e-9)
            continue;
        // The outer side is the right one on a left turn.
        const double side = turn > 0 ? 1 : -1;
        const double from = std::atan2(-side * a.x() / la, side * a.y() / la);
        const int chords = std::max(1, int(std::lround(std::abs(turn) / (kPi / 2 / quadrantSegments))));
        Ring fan{at(k + 1)};
        for (int i = 0; i <= chords; ++i) {
            const double t = from + turn * i / chords;
            fan.append(at(k + 1) + distance * QPointF(std::cos(t), std::sin(t)));
        }
        if (!add(fan))
            return false;
    }
    return true;
}

// The line (x, y pairs relative to the origin, cleaned), or where it ends where it starts, the runs
// of it that do not: GEOS buffers such a line as a ring, both sides of its outline only, and a ring
// running back over itself loses what it encloses (a star of two 10 m arms traced out and back
// from its centre, at 20 m, lost 520 m² of 1,974 m²). The runs share a point, or a segment with
// flat ends, so their buffers together are the line's.
std::vector<std::vector<double>> geosLines(const Ring& line, const QPointF& origin, double distance, Cap cap)
{
    std::vector<double> xy = cleanedLine(line, origin);
    const size_t n = xy.size();
    if (n < 8 || std::hypot(xy[n - 2] - xy[0], xy[n - 1] - xy[1]) > kSamePoint)
        return {std::move(xy)};
    std::vector<std::vector<double>> out;
    for (const Ring& run : runsOf(line, distance, cap))
        out.push_back(cleanedLine(run, origin));
    return out;
}
}  // namespace

Rings bufferLines(const Rings& lines, double distance, Cap cap, int quadrantSegments, QString* error)
{
    if (!(distance > 0) || !std::isfinite(distance))
        return {};
    Work w;
    w.origin = originOf({&lines});
    const GEOSContextHandle_t h = w.context.h;
    // The lines GEOS outlines, and the pieces of the strokes whose outline it would cut short.
    Parts parts{h, {}}, pieces{h, {}};
    for (const Ring& line : lines) {
        for (const std::vector<double>& xy : geosLines(line, w.origin, distance, cap)) {
            const unsigned n = unsigned(xy.size() / 2);
            if (n == 0 || (n == 1 && cap == Cap::Flat))
                continue;
            if (cap == Cap::Flat && outlineFallsShort(xy, distance)) {
                if (!addStrokePieces(w, xy, distance, std::max(1, quadrantSegments), pieces))
                    return finish(w, w.own(nullptr), error);
                continue;
            }
            GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), n, 0, 0);
            GEOSGeometry* g = !seq ? nullptr : n == 1 ? GEOSGeom_createPoint_r(h, seq) : GEOSGeom_createLineString_r(h, seq);
            if (!g) {
                w.fail();
                return finish(w, w.own(nullptr), error);
            }
            parts.list.push_back(g);
        }
    }
    if (parts.list.empty() && pieces.list.empty())
        return {};
    if (!parts.list.empty()) {
        Geom all = collection(w, parts, GEOS_GEOMETRYCOLLECTION);
        if (!all)
            return finish(w, all, error);
        // The buffer of a collection is the union of its members' buffers.
        const int capStyle = cap == Cap::Round ? GEOSBUF_CAP_ROUND : GEOSBUF_CAP_FLAT;
        Geom result = w.own(GEOSBufferWithStyle_r(h, all.get(), distance, std::max(1, quadrantSegments), capStyle,
                                                  GEOSBUF_JOIN_ROUND, 5.0));
        if (!result)
            w.fail();
        if (w.failed || pieces.list.empty())
            return finish(w, result, error);
        if (!collectPolygons(w, result.get(), pieces.list))
            return finish(w, w.own(nullptr), error);
    }
    // The strokes' pieces, with the buffer of the other lines, in one checked union.
    return finish(w, united(w, pieces), error);
}

namespace {

// The round buffer of one line (x, y pairs; one pair gives its circle) added to the parts; false
// on a failure.
bool addRoundBuffer(Work& w, const std::vector<double>& xy, double distance, int quadrantSegments, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    const unsigned n = unsigned(xy.size() / 2);
    if (n == 0)
        return true;
    const std::vector<std::vector<double>> swept = sweptBuffers(xy, distance, quadrantSegments);
    for (const std::vector<double>& ring : swept) {
        Geom polygon = w.own(polygonOf(h, ring));
        if (!polygon)
            return w.fail();
        if (!addPolygon(w, std::move(polygon), parts))
            return false;
    }
    if (!swept.empty())
        return true;
    GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), n, 0, 0);
    Geom line = w.own(!seq ? nullptr : n == 1 ? GEOSGeom_createPoint_r(h, seq) : GEOSGeom_createLineString_r(h, seq));
    Geom buffer = w.own(line ? GEOSBufferWithStyle_r(h, line.get(), distance, std::max(1, quadrantSegments),
                                                     GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0)
                             : nullptr);
    return (buffer && collectPolygons(w, buffer.get(), parts.list)) || w.fail();
}

// The class of each piece (a polygon or a multipolygon, by position in `g`) and the number of
// classes: each piece in turn, in the order given, takes the first class in which no box meets its
// own (widened as clustersOf widens them), so the members of a class lie apart, neither meeting
// nor coming within what the grid snaps together: the polygons of a class make a valid
// multipolygon, its own union. A line's runs come in order along it, each overlapping only the
// few before and after it, so they take few classes.
bool classesOf(Work& w, const std::vector<GEOSGeometry*>& g, std::vector<int>& klass, int& count)
{
    std::vector<Box> boxes;
    if (!boxesOf(w, g, kApart, boxes))
        return false;
    const BoxTree tree(boxes);
    klass.assign(g.size(), -1);
    count = 0;
    std::vector<int> found;
    std::vector<char> taken;
    for (size_t i = 0; i < g.size(); ++i) {
        found.clear();
        tree.meeting(boxes[i], found);
        taken.assign(size_t(count) + 1, 0);
        for (int j : found)
            if (klass[size_t(j)] >= 0)
                taken[size_t(klass[size_t(j)])] = 1;
        int c = 0;
        while (taken[size_t(c)])
            ++c;
        klass[i] = c;
        count = std::max(count, c + 1);
    }
    return true;
}

// The union of two valid polygonal geometries of `pieces` polygons in all, checked as unitedGroup
// checks its union: at least the larger of the two, at most both together. Null on a failure.
Geom unitedTwo(Work& w, const GEOSGeometry* a, const GEOSGeometry* b, size_t pieces)
{
    Extent ea, eb;
    if (!measure(w, a, ea) || !measure(w, b, eb))
        return w.own(nullptr);
    const Extent sum{ea.area + eb.area, ea.length + eb.length};
    return checkedUnion(w, polygonal(w, w.own(GEOSUnionPrec_r(w.context.h, a, b, kGrid))), pieces,
                        std::max(ea.area, eb.area), sum);
}

// The union of the gathered polygons, neighbours coming next to one another in the list (the
// buffers of a line's runs in order along it); null when there are none or on a failure (check
// w.failed). The polygons are taken into classes of polygons lying apart, each class then a
// valid multipolygon, and the classes are united two at a time down to one. GEOS's cascaded union
// of the whole list nodes every vertex again at each of its log2(n) levels; a line's runs take a
// few classes, so here each vertex is noded a few times.
Geom unitedNeighbours(Work& w, Parts& parts)
{
    const GEOSContextHandle_t h = w.context.h;
    if (w.failed || parts.list.empty())
        return w.own(nullptr);
    std::vector<int> klass;
    int count = 0;
    if (!classesOf(w, parts.list, klass, count))
        return w.own(nullptr);
    // Each class is handed over in bit-reversed order of its members: GEOS's index of the grid
    // points it snaps to is a k-d tree filled in the order the points come and never rebalanced
    // (GEOS shuffles the points of each ring for this reason), and the rings of a line in order
    // along it would build it as a chain.
    std::vector<Parts> members(size_t(count), Parts{h, {}});
    const size_t n = parts.list.size();
    int bits = 0;
    while ((size_t(1) << bits) < n)
        ++bits;
    for (size_t r = 0; r < (size_t(1) << bits); ++r) {
        size_t i = 0;
        for (int b = 0; b < bits; ++b)
            i |= ((r >> b) & 1) << (bits - 1 - b);
        if (i < n) {
            members[size_t(klass[i])].list.push_back(parts.list[i]);
            parts.list[i] = nullptr;
        }
    }
    parts.list.clear();
    // The two smallest by their vertices are united first, as a Huffman code joins its rarest
    // letters: a few spring circles in a class of their own cost one overlay with the strips.
    struct Class {
        Geom geometry;
        size_t pieces;
        int vertices;
    };
    std::vector<Class> classes;
    for (Parts& m : members) {
        const size_t pieces = m.list.size();
        Geom g = collection(w, m, GEOS_MULTIPOLYGON);
        const int vertices = g ? GEOSGetNumCoordinates_r(h, g.get()) : -1;
        if (vertices < 0) {
            w.fail();
            return w.own(nullptr);
        }
        classes.push_back({std::move(g), pieces, vertices});
    }
    auto larger = [](const Class& a, const Class& b) { return a.vertices > b.vertices; };
    while (classes.size() > 1) {
        std::sort(classes.begin(), classes.end(), larger);  // classes are few beside their vertices
        Class a = std::move(classes.back());
        classes.pop_back();
        Class b = std::move(classes.back());
        classes.pop_back();
        Class u{unitedTwo(w, a.geometry.get(), b.geometry.get(), a.pieces + b.pieces), a.pieces + b.pieces, 0};
        u.vertices = u.geometry ? GEOSGetNumCoordinates_r(h, u.geometry.get()) : -1;
        if (u.vertices < 0) {
            w.fail();
            return w.own(nullptr);
        }
        classes.push_back(std::move(u));
    }
    return std::move(classes.front().geometry);
}

}  // namespace

Rings bufferEachLine(const Rings& lines, double distance, int quadrantSegments, QString* error)
{
    return bufferEachLineWith(lines, distance, quadrantSegments, {}, error);
}

Rings bufferEachLineWith(const Rings& lines, double distance, int quadrantSegments, const Rings& rings,
                         QString* error)
{
    Work w;
    w.origin = originOf({&lines, &rings});
    Parts parts{w.context.h, {}};
    if (distance > 0 && std::isfinite(distance))
        for (const Ring& line : lines)
            for (const std::vector<double>& xy : geosLines(line, w.origin, distance, Cap::Round))
                if (!addRoundBuffer(w, xy, distance, quadrantSegments, parts))
                    return finish(w, w.own(nullptr), error);
    if (!addRings(w, rings, parts))
        return finish(w, w.own(nullptr), error);
    return finish(w, unitedNeighbours(w, parts), error);
}

Rings subtractWithPieces(const Rings& a, const Rings& b, const Rings& bPieces, QString* error)
{
    Work w;
    w.origin = originOf({&a, &b, &bPieces});
    Geom ua = unionOf(w, a);
    if (!ua)
        return finish(w, ua, error);
    Parts parts{w.context.h, {}};
    if (addRings(w, b, parts))
        addPieces(w, bPieces, parts);
    Geom ub = united(w, parts);
    if (!ub)
        return finish(w, ua, error);
    return finish(w, differenceByPieces(w, ua.get(), ub.get()), error);
}

Rings unite(const Rings& rings, QString* error)
{
    Work w;
    w.origin = originOf({&rings});
    const Geom united = unionOf(w, rings);
    return finish(w, united, error);
}

Rings subtract(const Rings& a, const Rings& b, QString* error)
{
    return overlay(a, b, Op::Difference, true, error);
}

Rings intersect(const Rings& a, const Rings& b, QString* error)
{
    return overlay(a, b, Op::Intersection, false, error);
}

// What leaves the drawing for a file: each ring's even-odd fill with its holes as inner rings.
// Not through GEOS's MakeValid, whose repair of a keyhole ring with many holes touching one
// another can come out smaller than the ring: the faces of the noded ring kept by the parity of
// their winding number are the even-odd fill itself, whatever the ring.
QVector<Rings> polygonsOf(const Rings& closedRings, QString* error)
{
    Work w;
    w.origin = originOf({&closedRings});
    const GEOSContextHandle_t h = w.context.h;
    QVector<Rings> out;
    out.reserve(closedRings.size());
    for (const Ring& ring : closedRings) {
        Rings pieces;
        std::vector<qsizetype> kept;
        std::vector<double> xy = cleaned(ring, w.origin, &kept);
        if (!xy.empty()) {
            Geom polygon = w.own(polygonOf(h, xy));
            const char valid = polygon ? GEOSisValid_r(h, polygon.get()) : 2;
            if (valid == 2) {
                w.fail();
                break;
            }
            // A simple ring is its own fill, given back with the drawing's own coordinates; only
            // one that crosses or touches itself is noded.
            if (valid == 1) {
                Ring simple;
                simple.reserve(qsizetype(kept.size()) + 1);
                for (qsizetype i : kept)
                    simple.append(ring[i]);
                simple.append(simple.first());
                if (signedArea(simple) < 0)
                    std::reverse(simple.begin(), simple.end());
                out.append(Rings{simple});
                continue;
            }
            polygon = oddFaces(w, xy);
            if (w.failed || (polygon && !appendPolygons(w, polygon.get(), pieces)))
                break;
        }
        out.append(std::move(pieces));
    }
    if (w.failed) {
        finish(w, w.own(nullptr), error);
        return {};
    }
    return out;
}

namespace {

// How many units of the mapped coordinates one unit of the given ones becomes across the box, the
// larger of its two axes.
double mappedScale(const Box& b, const std::function<QPointF(const QPointF&)>& map)
{
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (b.isEmpty() || !(w > 0) || !(h > 0))
        return 1;
    const QPointF o = map(QPointF(b.x0, b.y0));
    const QPointF x = map(QPointF(b.x1, b.y0)) - o, y = map(QPointF(b.x0, b.y1)) - o;
    const double scale = std::max(std::hypot(x.x(), x.y()) / w, std::hypot(y.x(), y.y()) / h);
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

}  // namespace

Rings withNearPointsShared(const Rings& rings, const std::function<QPointF(const QPointF&)>& map)
{
    constexpr double kMostBend = 2e-3;
    Box all;
    for (const Ring& ring : rings)
        all.add(boxOf(ring));
    // One of the two coordinates is metres, the finer unit: metres to one given unit.
    const double scale = map ? mappedScale(all, map) : 1;
    const double metres = std::max(1.0, scale);
    const double micrometre = kSamePoint / metres;
    // Sides by their boxes, each widened by its reach: a tree, not EdgeIndex's bands, since a band
    // across a grid of many small holes holds the sides of a whole row.
    struct Side {
        int ring;
        int from;  // the side runs from this point to the next, the last one back to the first
        double reach;
    };
    std::vector<Side> sides;
    std::vector<Box> boxes;
    for (int r = 0; r < int(rings.size()); ++r) {
        const Ring& ring = rings[r];
        for (int i = 0; ring.size() >= 2 && i < int(ring.size()); ++i) {
            const bool last = i + 1 == int(ring.size());
            if (last && samePoint(ring.constLast(), ring.constFirst()))
                break;
            const QPointF& a = ring[i];
            const QPointF& b = ring[last ? 0 : i + 1];
            if (!measurable(a) || !measurable(b))
                continue;
            // Mapped, the side's points land off the straight line between its mapped ends, most
            // at its middle; a vertex within that of the side may fall on either hand of that line.
            // Never more than the arcs' 2 mm chord: a side is moved no farther than a curve's chord
            // already is. A side under a metre bends by nanometres.
            double reach = micrometre;
            if (map && std::hypot(b.x() - a.x(), b.y() - a.y()) * metres > 1) {
                const QPointF ma = map(a), mb = map(b), mm = map((a + b) / 2);
                const QPointF d = mb - ma, q = mm - ma;
                const double length = std::hypot(d.x(), d.y());
                const double bend = length > 0 ? std::abs(q.x() * d.y() - q.y() * d.x()) / length : 0;
                if (std::isfinite(bend))
                    reach += std::min(bend / scale, kMostBend / metres);
            }
            Box box;
            box.add(a);
            box.add(b);
            box.x0 -= reach, box.y0 -= reach, box.x1 += reach, box.y1 += reach;
            sides.push_back(Side {r, i, reach});
            boxes.push_back(box);
        }
    }
    const BoxTree tree(boxes);
    // A vertex of ring fromRing to be put into side `side` of ring `ring`, t along it.
    struct Share {
        int ring;
        int side;
        double t;
        int fromRing;
        int fromPoint;
    };
    std::vector<Share> shares;
    std::vector<int> found;
    for (int r = 0; r < int(rings.size()); ++r) {
        for (int k = 0; k < int(rings[r].size()); ++k) {
            const QPointF& p = rings[r][k];
            if (!measurable(p))
                continue;
            Box at;
            at.add(p);
            found.clear();
            tree.meeting(at, found);
            for (int e : found) {
                const Side& side = sides[size_t(e)];
                const double tolerance = side.reach;
                const Ring& ring = rings[side.ring];
                if (side.ring == r)
                    continue;
                const QPointF& a = ring[side.from];
                const QPointF& b = ring[side.from + 1 < int(ring.size()) ? side.from + 1 : 0];
                const double dx = b.x() - a.x(), dy = b.y() - a.y();
                const double qx = p.x() - a.x(), qy = p.y() - a.y();
                const double length = std::hypot(dx, dy);
                if (!(length > 2 * tolerance))
                    continue;
                const double along = (qx * dx + qy * dy) / length;
                const double off = std::abs(qx * dy - qy * dx) / length;
                if (off <= tolerance && along > 0 && along < length && std::hypot(qx, qy) > tolerance
                    && std::hypot(p.x() - b.x(), p.y() - b.y()) > tolerance)
                    shares.push_back(Share {side.ring, side.from, along / length, r, k});
            }
        }
    }
    if (shares.empty())
        return rings;
    std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) {
        return a.ring != b.ring ? a.ring < b.ring : a.side != b.side ? a.side < b.side : a.t < b.t;
    });
    Rings out = rings;
    for (size_t s = 0; s < shares.size();) {
        const int ring = shares[s].ring;
        const Ring& from = rings[ring];
        // Room for this ring's shares only: reserving all of them for every ring that gets one
        // took tens of gigabytes of address space for 30,000 holes all but touching each other.
        size_t end = s;
        while (end < shares.size() && shares[end].ring == ring)
            ++end;
        Ring r;
        r.reserve(from.size() + qsizetype(end - s));
        for (int i = 0; i < int(from.size()); ++i) {
            r.append(from[i]);
            for (; s < shares.size() && shares[s].ring == ring && shares[s].side == i; ++s) {
                const QPointF& q = rings[shares[s].fromRing][shares[s].fromPoint];
                if (!samePoint(r.last(), q))
                    r.append(q);
            }
        }
        out[ring] = r;
    }
    return out;
}

bool isValidPolygon(const QVector<Rings>& pieces)
{
    Context c;
    const GEOSContextHandle_t h = c.h;
    std::vector<GEOSGeometry*> polygons;
    bool built = true;
    for (const Rings& piece : pieces) {
        std::vector<GEOSGeometry*> rings;
        for (const Ring& ring : piece) {
            std::vector<double> xy;
            xy.reserve(size_t(ring.size()) * 2 + 2);
            for (const QPointF& p : ring) {
                xy.push_back(p.x());
                xy.push_back(p.y());
            }
            if (!ring.isEmpty() && !samePoint(ring.last(), ring.first())) {
                xy.push_back(ring.first().x());
                xy.push_back(ring.first().y());
            }
            GEOSGeometry* g = xy.size() >= 8 ? linearRing(h, xy) : nullptr;
            if (!g) {
                built = false;
                break;
            }
            rings.push_back(g);
        }
        if (!built || rings.empty()) {
            for (GEOSGeometry* g : rings)
                GEOSGeom_destroy_r(h, g);
            built = false;
            break;
        }
        // GEOS takes the rings, whether it succeeds or not.
        GEOSGeometry* polygon = GEOSGeom_createPolygon_r(h, rings[0], rings.data() + 1, unsigned(rings.size() - 1));
        if (!polygon) {
            built = false;
            break;
        }
        polygons.push_back(polygon);
    }
    GEOSGeometry* multi = built ? GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(),
                                                               unsigned(polygons.size()))
                                : nullptr;
    if (!multi) {
        for (GEOSGeometry* g : polygons)
            GEOSGeom_destroy_r(h, g);
        return false;
    }
    const bool valid = GEOSisValid_r(h, multi) == 1;
    GEOSGeom_destroy_r(h, multi);
    return valid;
}

}  // namespace Geometria
