#pragma once
// The area of an open line's stroke by its own rule, flat ends and round joins: every segment's
// rectangle and the round fill on the outer side of every joint, united one at a time by GEOS
// (its C API, not the module's helper). A fill has as many even chords as the turn holds of
// `quadrant` a quarter circle, the nearest count, as GEOS's round joins do.
#include <geos_c.h>

#include <QPointF>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace StrokeOracle {

// A union built by GEOS one piece at a time, each piece taken over; its area at the end.
class InTurn {
public:
    explicit InTurn(GEOSContextHandle_t h) : h_(h) {}
    ~InTurn() { GEOSGeom_destroy_r(h_, all_); }
    InTurn(const InTurn&) = delete;
    InTurn& operator=(const InTurn&) = delete;

    void add(GEOSGeometry* g)
    {
        if (!all_) {
            all_ = g;
            return;
        }
        GEOSGeometry* u = GEOSUnion_r(h_, all_, g);
        GEOSGeom_destroy_r(h_, all_);
        GEOSGeom_destroy_r(h_, g);
        all_ = u;
    }
    double area() const
    {
        double a = 0;
        if (all_)
            GEOSArea_r(h_, all_, &a);
        return a;
    }

private:
    GEOSContextHandle_t h_;
    GEOSGeometry* all_ = nullptr;
};

inline double area(GEOSContextHandle_t h, const QVector<QPointF>& pontos, double r, int quadrant = 8)
{
    constexpr double kPi = 3.14159265358979323846;
    InTurn all(h);
    const auto unite = [&](const QVector<QPointF>& piece) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, unsigned(piece.size() + 1), 2);
        for (int i = 0; i <= piece.size(); ++i)
            GEOSCoordSeq_setXY_r(h, s, unsigned(i), piece[i % piece.size()].x(), piece[i % piece.size()].y());
        all.add(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0));
    };
    for (int i = 0; i + 1 < pontos.size(); ++i) {
        const QPointF a = pontos[i], b = pontos[i + 1];
        const QPointF u = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF n(-u.y() * r, u.x() * r);
        unite({a + n, a - n, b - n, b + n});
        if (i + 2 >= pontos.size())
            continue;
        const QPointF c = pontos[i + 2];
        const QPointF w = (c - b) / std::hypot(c.x() - b.x(), c.y() - b.y());
        const double turn = std::atan2(u.x() * w.y() - u.y() * w.x(), u.x() * w.x() + u.y() * w.y());
        if (std::abs(turn) < 1e-12)
            continue;
        // A left turn's outer side is its right.
        const QPointF outer = turn > 0 ? QPointF(u.y(), -u.x()) : QPointF(-u.y(), u.x());
        const double from = std::atan2(outer.y(), outer.x());
        const int chords = std::max(1, int(std::lround(std::abs(turn) / (kPi / 2 / quadrant))));
        QVector<QPointF> fan{b};
        for (int k = 0; k <= chords; ++k)
            fan << b + r * QPointF(std::cos(from + turn * k / chords), std::sin(from + turn * k / chords));
        if (turn < 0)
            std::reverse(fan.begin(), fan.end());
        unite(fan);
    }
    return all.area();
}

}  // namespace StrokeOracle
