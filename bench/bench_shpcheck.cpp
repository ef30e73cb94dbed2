// Polygon checks of the registry export against GEOS on the same rings: a
// dense perimeter and a comb of long thin fingers (self-crossing test), a layer
// of neighbouring parcels and two interlocking combs (self-crossings and
// overlaps). GEOS does what a GIS would: validity of each polygon, and for the
// layer an STR tree of the boxes with an interior relate on each candidate pair.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <QList>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "formats/ShpExport.h"

using ShpExport::Ring;

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// A smooth, wavy perimeter of n vertices, about 12 km across.
Ring perimeter(int n)
{
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double rad = 6000 + 400 * std::sin(7 * a) + 90 * std::cos(23 * a);
        r.append(QPointF(E0 + rad * std::cos(a), N0 + rad * std::sin(a)));
    }
    r.append(r.first());
    return r;
}

// A simple polygon of 200 long thin fingers standing on a base, about n
// vertices in all, spread along the fingers' sides: 3 km tall and 1.6 km wide,
// so a sweep across the fingers meets every finger side at once.
Ring comb(int n)
{
    const int fingers = 200;
    const int perSide = std::max(1, n / (2 * fingers));
    const double pitch = 8, width = 4, base = 20, length = 3000;
    auto side = [&](Ring* r, double x, double from, double to) {
        for (int i = 0; i < perSide; ++i)
            r->append(QPointF(x, from + (to - from) * i / perSide));
    };
    Ring r{QPointF(E0, N0)};
    for (int f = fingers - 1; f >= 0; --f) {
        const double left = E0 + f * pitch, right = left + width;
        side(&r, right, f == fingers - 1 ? N0 : N0 + base, N0 + length);
        side(&r, left, N0 + length, N0 + base);
    }
    r.append(QPointF(E0, N0 + base));
    r.append(r.first());
    return r;
}

// Two comb-shaped parcels whose `fingers` fingers each (4 m wide, 3 km tall, two vertices a
// side) fill each other's gaps: the second is the first turned half round, so every finger side
// is shared, every tip touches the other's base, and nothing overlaps. A band across the fingers
// meets all of them at once.
QList<Ring> interlocking(int fingers)
{
    const double pitch = 8, width = 4, base = 20, length = 3000;
    Ring a{QPointF(E0, N0)};
    for (int f = fingers - 1; f >= 0; --f) {
        const double left = E0 + f * pitch, right = left + width;
        a.append(QPointF(right, f == fingers - 1 ? N0 : N0 + base));
        a.append(QPointF(right, N0 + length));
        a.append(QPointF(left, N0 + length));
        a.append(QPointF(left, N0 + base));
    }
    a.append(a.first());
    Ring b;
    for (const QPointF& p : a)
        b.append(QPointF(2 * E0 + pitch * fingers - p.x(), 2 * N0 + length + base - p.y()));
    return {a, b};
}

// cols x rows parcels of 500 m whose shared sides are the same wavy vertex lists
// in both neighbours: 4 corners and 124 vertices per side, 500 in all.
QList<Ring> parcels(int cols, int rows)
{
    const double cell = 500;
    auto node = [&](int c, int r) {
        const bool border = c == 0 || r == 0 || c == cols || r == rows;
        const double jx = border ? 0 : 60 * std::sin(c * 12.9898 + r * 78.233);
        const double jy = border ? 0 : 60 * std::cos(c * 39.346 + r * 11.135);
        return QPointF(E0 + c * cell + jx, N0 + r * cell + jy);
    };
    // Vertices strictly between the two nodes, from a to b; the same call from b
    // to a gives them in reverse, so neighbours share them exactly.
    auto side = [&](QPointF a, QPointF b) {
        bool flip = a.x() > b.x() || (a.x() == b.x() && a.y() > b.y());
        if (flip)
            std::swap(a, b);
        Ring pts;
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
        for (int i = 1; i <= 124; ++i) {
            const double t = i / 125.0;
            const double w = 8 * std::sin(t * M_PI * 5) * std::sin(t * M_PI);
            pts.append(QPointF(a.x() + t * dx - w * dy / len, a.y() + t * dy + w * dx / len));
        }
        if (flip)
            std::reverse(pts.begin(), pts.end());
        return pts;
    };
    QList<Ring> out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QPointF k[5] = {node(c, r), node(c + 1, r), node(c + 1, r + 1), node(c, r + 1), node(c, r)};
            Ring p;
            for (int s = 0; s < 4; ++s) {
                p.append(k[s]);
                p.append(side(k[s], k[s + 1]));
            }
            p.append(p.first());
            out.append(p);
        }
    return out;
}

struct Geos {
    GEOSContextHandle_t h = GEOS_init_r();
    ~Geos() { GEOS_finish_r(h); }
    GEOSGeometry* polygon(const Ring& r) const
    {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
        for (int i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
        return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    }
};

const Ring& bigRing()
{
    static const Ring r = perimeter(50000);
    return r;
}

const QList<Ring>& layer()
{
    static const QList<Ring> l = parcels(20, 10);
    return l;
}

void ours_perimeter(benchmark::State& state)
{
    const QList<Ring> objects{bigRing()};
    for (auto _ : state) {
        const ShpExport::Result r = ShpExport::check(objects);
        if (r.polygons != 1 || !r.warnings.isEmpty())
            state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
}

void geos_perimeter(benchmark::State& state)
{
    Geos g;
    for (auto _ : state) {
        // Building the geometry is part of the work, as check builds its edges.
        GEOSGeometry* p = g.polygon(bigRing());
        if (GEOSisValid_r(g.h, p) != 1)
            state.SkipWithError("GEOS: invalid");
        GEOSGeom_destroy_r(g.h, p);
    }
}

const Ring& combOf(int n)
{
    static std::map<int, Ring> rings;
    auto it = rings.find(n);
    if (it == rings.end())
        it = rings.emplace(n, comb(n)).first;
    return it->second;
}

void ours_comb(benchmark::State& state)
{
    const QList<Ring> objects{combOf(int(state.range(0)))};
    for (auto _ : state) {
        const ShpExport::Result r = ShpExport::check(objects);
        if (r.polygons != 1 || !r.warnings.isEmpty())
            state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
}

void geos_comb(benchmark::State& state)
{
    Geos g;
    const Ring& ring = combOf(int(state.range(0)));
    for (auto _ : state) {
        GEOSGeometry* p = g.polygon(ring);
        if (GEOSisValid_r(g.h, p) != 1)
            state.SkipWithError("GEOS: invalid");
        GEOSGeom_destroy_r(g.h, p);
    }
}

const QList<Ring>& interlockingOf(int fingers)
{
    static std::map<int, QList<Ring>> layers;
    auto it = layers.find(fingers);
    if (it == layers.end())
        it = layers.emplace(fingers, interlocking(fingers)).first;
    return it->second;
}

void ours_interlocking(benchmark::State& state)
{
    const QList<Ring>& objects = interlockingOf(int(state.range(0)));
    for (auto _ : state) {
        const ShpExport::Result r = ShpExport::check(objects);
        if (r.polygons != 2 || !r.warnings.isEmpty())
            state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
}

// GEOS's validity of both and its interior relate of the pair, the overlap test a GIS would run.
void geos_interlocking(benchmark::State& state)
{
    Geos g;
    const QList<Ring>& objects = interlockingOf(int(state.range(0)));
    for (auto _ : state) {
        GEOSGeometry* a = g.polygon(objects[0]);
        GEOSGeometry* b = g.polygon(objects[1]);
        if (GEOSisValid_r(g.h, a) != 1 || GEOSisValid_r(g.h, b) != 1)
            state.SkipWithError("GEOS: invalid");
        if (GEOSRelatePattern_r(g.h, a, b, "T********") != 0)
            state.SkipWithError("GEOS: overlap");
        GEOSGeom_destroy_r(g.h, a);
        GEOSGeom_destroy_r(g.h, b);
    }
}

void ours_parcels(benchmark::State& state)
{
    for (auto _ : state) {
        const ShpExport::Result r = ShpExport::check(layer());
        if (r.polygons != 200 || !r.warnings.isEmpty())
            state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
}

void ours_parcels_count(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ShpExport::countPolygons(layer()));
}

void geos_parcels(benchmark::State& state)
{
    Geos g;
    for (auto _ : state) {
        std::vector<GEOSGeometry*> polys;
        GEOSSTRtree* tree = GEOSSTRtree_create_r(g.h, 10);
        for (const Ring& r : layer()) {
            polys.push_back(g.polygon(r));
            if (GEOSisValid_r(g.h, polys.back()) != 1)
                state.SkipWithError("GEOS: invalid");
            GEOSSTRtree_insert_r(g.h, tree, polys.back(), polys.back());
        }
        struct Ctx {
            Geos* g;
            GEOSGeometry* a;
            int overlaps;
        } ctx{&g, nullptr, 0};
        for (GEOSGeometry* a : polys) {
            ctx.a = a;
            GEOSSTRtree_query_r(
                g.h, tree, a,
                [](void* item, void* data) {
                    Ctx* c = static_cast<Ctx*>(data);
                    GEOSGeometry* b = static_cast<GEOSGeometry*>(item);
                    if (b > c->a && GEOSRelatePattern_r(c->g->h, c->a, b, "T********") == 1)
                        ++c->overlaps;
                },
                &ctx);
        }
        if (ctx.overlaps != 0)
            state.SkipWithError("GEOS: overlaps");
        GEOSSTRtree_destroy_r(g.h, tree);
        for (GEOSGeometry* p : polys)
            GEOSGeom_destroy_r(g.h, p);
    }
}

// Medians of a few repetitions: the machine may be shared.
constexpr int kRepetitions = 5;
BENCHMARK(ours_perimeter)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(geos_perimeter)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(ours_comb)->Arg(20000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(geos_comb)->Arg(20000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(ours_interlocking)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(geos_interlocking)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(ours_parcels)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(geos_parcels)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
// Counting only, beside no peer: GEOS has no job that merely counts.
BENCHMARK(ours_parcels_count)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// Keeps each run's time so that the ratios can be printed after the table.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    static std::string key(const Run& r)
    {
        return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + r.run_name.args;
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, the median stands for the run.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                ms[key(r)] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs) {
        if (reporter.ms.count(ours) && reporter.ms.count(theirs))
            std::printf("%-20s / %-18s = %.3f\n", ours, theirs, reporter.ms[ours] / reporter.ms[theirs]);
    };
    ratio("ours_perimeter", "geos_perimeter");
    ratio("ours_comb/20000", "geos_comb/20000");
    ratio("ours_comb/200000", "geos_comb/200000");
    ratio("ours_comb/1000000", "geos_comb/1000000");
    ratio("ours_interlocking/1000", "geos_interlocking/1000");
    ratio("ours_interlocking/10000", "geos_interlocking/10000");
    ratio("ours_parcels", "geos_parcels");
    benchmark::Shutdown();
    return 0;
}
