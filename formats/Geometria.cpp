#include "Geometria.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Geometria {

namespace {

constexpr double kSamePoint = 1e-6;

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
                    return p;
    return {};
}

// The line's points relative to the origin, non-finite ones dropped and near repeats merged.
std::vector<double> cleanedLine(const Ring& line, const QPointF& origin)
{
    std::vector<double> xy;
    xy.reserve(size_t(line.size()) * 2);
    for (const QPointF& p : line) {
        if (!finite(p))
            continue;
        const double x = p.x() - origin.x();
        const double y = p.y() - origin.y();
        if (!xy.empty() && std::hypot(x - xy[xy.size() - 2], y - xy[xy.size() - 1]) <= kSamePoint)
            continue;
        xy.push_back(x);
        xy.push_back(y);
    }
    return xy;
}

// The ring as closed x, y pairs relative to the origin; empty when fewer than
// 3 distinct points are left.
std::vector<double> cleaned(const Ring& ring, const QPointF& origin)
{
    std::vector<double> xy = cleanedLine(ring, origin);
    // The closing point, or one that closes within the tolerance, is the first point.
    while (xy.size() >= 4 && std::hypot(xy[xy.size() - 2] - xy[0], xy[xy.size() - 1] - xy[1]) <= kSamePoint)
        xy.resize(xy.size() - 2);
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

// The union of the rings as one GEOS geometry; null when there is no area
// (check w.failed to tell a failure).
Geom unionOf(Work& w, const Rings& rings)
{
    const GEOSContextHandle_t h = w.context.h;
    std::vector<GEOSGeometry*> parts;
    auto release = [&parts, h]() {
        for (GEOSGeometry* g : parts)
            GEOSGeom_destroy_r(h, g);
        parts.clear();
    };
    for (const Ring& ring : rings) {
        const std::vector<double> xy = cleaned(ring, w.origin);
        if (xy.empty())
            continue;
        GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), xy.size() / 2, 0, 0);
        GEOSGeometry* shell = seq ? GEOSGeom_createLinearRing_r(h, seq) : nullptr;
        Geom polygon = w.own(shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr);
        if (!polygon) {
            release();
            w.fail();
            return w.own(nullptr);
        }
        const char valid = GEOSisValid_r(h, polygon.get());
        if (valid == 1) {
            parts.push_back(polygon.release());
            continue;
        }
        // A ring crossing or touching itself: its pieces by the even-odd rule.
        Geom repaired = w.own(valid == 0 ? GEOSMakeValid_r(h, polygon.get()) : nullptr);
        if (!repaired || !collectPolygons(w, repaired.get(), parts)) {
            release();
            w.fail();
            return w.own(nullptr);
        }
    }
    if (parts.empty())
        return w.own(nullptr);
    const unsigned count = unsigned(parts.size());
    Geom all = w.own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), count));
    if (!all) {
        release();
        w.fail();
        return w.own(nullptr);
    }
    parts.clear();  // owned by the collection now
    Geom united = w.own(GEOSUnaryUnion_r(h, all.get()));
    if (!united)
        w.fail();
    return united;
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
    Ring points;
    points.reserve(qsizetype(n));
    for (unsigned int i = 0; i < n; ++i) {
        double x = 0, y = 0;
        if (!GEOSCoordSeq_getXY_r(h, seq, i, &x, &y))
            return w.fail();
        // Points apart by less than the rounding of drawing coordinates become
        // one once the origin is added back.
        const QPointF p(x + w.origin.x(), y + w.origin.y());
        if (points.isEmpty() || points.last() != p)
            points.append(p);
    }
    if (points.size() < 4)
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
                         .arg(w.context.lastError.isEmpty() ? QStringLiteral("erro do GEOS")
                                                             : w.context.lastError);
        return {};
    }
    return out;
}

using Overlay = GEOSGeometry* (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);

Rings overlay(const Rings& a, const Rings& b, Overlay op, bool keepAWithoutB, QString* error)
{
    Work w;
    w.origin = originOf({&a, &b});
    Geom ua = unionOf(w, a);
    if (!ua)
        return finish(w, ua, error);
    Geom ub = unionOf(w, b);
    if (!ub)
        return finish(w, keepAWithoutB ? ua : ub, error);
    Geom result = w.own(op(w.context.h, ua.get(), ub.get()));
    if (!result)
        w.fail();
    return finish(w, result, error);
}

// The polygons of g gathered into one multipolygon: an overlay of areas may also yield the
// lines and points where its inputs only touch, which add no area and would only encumber
// the next overlay.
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
        Geom cut = polygonal(w, w.own(GEOSIntersection_r(h, ua.get(), one.get())));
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
            Geom x = polygonal(w, w.own(GEOSSymDifference_r(h, pieces[i].get(), pieces[i + 1].get())));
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

Rings bufferLines(const Rings& lines, double distance, Cap cap, int quadrantSegments, QString* error)
{
    if (!(distance > 0) || !std::isfinite(distance))
        return {};
    Work w;
    w.origin = originOf({&lines});
    const GEOSContextHandle_t h = w.context.h;
    std::vector<GEOSGeometry*> parts;
    auto release = [&parts, h]() {
        for (GEOSGeometry* g : parts)
            GEOSGeom_destroy_r(h, g);
        parts.clear();
    };
    for (const Ring& line : lines) {
        const std::vector<double> xy = cleanedLine(line, w.origin);
        const unsigned n = unsigned(xy.size() / 2);
        if (n == 0 || (n == 1 && cap == Cap::Flat))
            continue;
        GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, xy.data(), n, 0, 0);
        GEOSGeometry* g = !seq ? nullptr : n == 1 ? GEOSGeom_createPoint_r(h, seq) : GEOSGeom_createLineString_r(h, seq);
        if (!g) {
            release();
            w.fail();
            return finish(w, w.own(nullptr), error);
        }
        parts.push_back(g);
    }
    if (parts.empty())
        return {};
    Geom all = w.own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size())));
    if (!all) {
        release();
        w.fail();
        return finish(w, all, error);
    }
    parts.clear();  // owned by the collection now
    // The buffer of a collection is the union of its members' buffers.
    const int capStyle = cap == Cap::Round ? GEOSBUF_CAP_ROUND : GEOSBUF_CAP_FLAT;
    Geom result = w.own(GEOSBufferWithStyle_r(h, all.get(), distance, std::max(1, quadrantSegments), capStyle,
                                              GEOSBUF_JOIN_ROUND, 5.0));
    if (!result)
        w.fail();
    return finish(w, result, error);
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
    return overlay(a, b, &GEOSDifference_r, true, error);
}

Rings intersect(const Rings& a, const Rings& b, QString* error)
{
    return overlay(a, b, &GEOSIntersection_r, false, error);
}

}  // namespace Geometria
