#pragma once
// Areas computed by GEOS itself (its C API, not the module's helper): buffers of points and
// lines with fine arcs, unions, intersections, from rings in drawing metres.
#include <geos_c.h>

#include <QPointF>
#include <QVector>

#include <functional>

namespace GeosOracle {

using Ring = QVector<QPointF>;

class Context {
public:
    Context() : h_(GEOS_init_r()) {}
    ~Context() { GEOS_finish_r(h_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    GEOSContextHandle_t handle() const { return h_; }

    GEOSGeometry* polygon(Ring ring) const
    {
        if (!ring.isEmpty() && ring.first() != ring.last())
            ring << ring.first();
        return GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, sequence(ring)), nullptr, 0);
    }
    GEOSGeometry* line(const Ring& points) const { return GEOSGeom_createLineString_r(h_, sequence(points)); }
    GEOSGeometry* point(const QPointF& p) const { return GEOSGeom_createPointFromXY_r(h_, p.x(), p.y()); }
    // Takes the geometry; 256 segments a quarter keep arcs within a hair of true circles.
    GEOSGeometry* buffer(GEOSGeometry* g, double distance) const
    {
        GEOSGeometry* out = GEOSBuffer_r(h_, g, distance, 256);
        GEOSGeom_destroy_r(h_, g);
        return out;
    }
    // Both taken; a null side is the other one.
    GEOSGeometry* unite(GEOSGeometry* a, GEOSGeometry* b) const { return binary(a, b, GEOSUnion_r); }
    GEOSGeometry* intersect(GEOSGeometry* a, GEOSGeometry* b) const { return binary(a, b, GEOSIntersection_r); }
    // Takes the geometry.
    double area(GEOSGeometry* g) const
    {
        double a = 0;
        if (g)
            GEOSArea_r(h_, g, &a);
        GEOSGeom_destroy_r(h_, g);
        return a;
    }

private:
    GEOSCoordSequence* sequence(const Ring& points) const
    {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h_, unsigned(points.size()), 2);
        for (int i = 0; i < points.size(); ++i)
            GEOSCoordSeq_setXY_r(h_, s, unsigned(i), points[i].x(), points[i].y());
        return s;
    }
    using Op = GEOSGeometry* (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);
    GEOSGeometry* binary(GEOSGeometry* a, GEOSGeometry* b, Op op) const
    {
        if (!a)
            return b;
        if (!b)
            return a;
        GEOSGeometry* out = op(h_, a, b);
        GEOSGeom_destroy_r(h_, a);
        GEOSGeom_destroy_r(h_, b);
        return out;
    }

    GEOSContextHandle_t h_;
};

}  // namespace GeosOracle
