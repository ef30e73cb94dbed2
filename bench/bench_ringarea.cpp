// The area of a smooth property perimeter outside 20 feature rings: our scan
// line against GEOS (union of A, union of B, difference, area) on the same rings,
// each side starting from the ring lists, at UTM magnitudes.
#include "Median.h"
#include "RealisticProperty.h"
#include "landuse/RingArea.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

using LandTable::detail::RingSet;
using UsageTable::Ring;
using UsageTable::Rings;

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
constexpr double Radius = 1500.0;

// Twenty star-shaped features of 200 vertices inside the property and across its
// edge, several of them overlapping one another.
Rings features()
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    Rings out;
    for (int f = 0; f < 20; ++f) {
        const double a = 2.0 * M_PI * f / 20;
        const double d = Radius * (f % 2 ? 1.0 : 0.55);
        const double cx = E0 + d * std::cos(a);
        const double cy = N0 + d * std::sin(a);
        const double size = 250 + 200 * u(rng);
        Ring r;
        for (int i = 0; i < 200; ++i) {
            const double t = 2.0 * M_PI * i / 200;
            const double k = size * (0.7 + 0.3 * u(rng));
            r.append(QPointF(cx + k * std::cos(t), cy + k * std::sin(t)));
        }
        r.append(r.first());
        out.append(r);
    }
    return out;
}

const Rings& perimeter(int n)
{
    static std::map<int, Rings> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, Rings{RealisticProperty::blob(E0, N0, Radius, n, 0.4, 0.12)}).first;
    return it->second;
}

const Rings& feats()
{
    static const Rings f = features();
    return f;
}

GEOSGeometry* geosUnion(GEOSContextHandle_t h, const Rings& rings)
{
    std::vector<GEOSGeometry*> polys;
    for (const Ring& r : rings) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
        for (int i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
        polys.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
    }
    GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, polys.data(), unsigned(polys.size()));
    GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
    GEOSGeom_destroy_r(h, all);
    return u;
}

void ours(benchmark::State& state)
{
    const Rings& a = perimeter(int(state.range(0)));
    const Rings& b = feats();
    for (auto _ : state)
        benchmark::DoNotOptimize(UsageTable::uncoveredArea(a, b));
}

void oursPrepared(benchmark::State& state)
{
    const RingSet a(perimeter(int(state.range(0))));
    const RingSet b(feats());
    for (auto _ : state)
        benchmark::DoNotOptimize(LandTable::detail::uncoveredArea(a, b));
}

void geos(benchmark::State& state)
{
    const Rings& a = perimeter(int(state.range(0)));
    const Rings& b = feats();
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state) {
        GEOSGeometry* ua = geosUnion(h, a);
        GEOSGeometry* ub = geosUnion(h, b);
        GEOSGeometry* d = GEOSDifference_r(h, ua, ub);
        double area = 0;
        GEOSArea_r(h, d, &area);
        benchmark::DoNotOptimize(area);
        GEOSGeom_destroy_r(h, d);
        GEOSGeom_destroy_r(h, ub);
        GEOSGeom_destroy_r(h, ua);
    }
    GEOS_finish_r(h);
}

// GEOS with both unions made before the loop, as our prepared sets are: only
// the difference and its area are timed, the work the prepared scan does.
void geosPrepared(benchmark::State& state)
{
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* ua = geosUnion(h, perimeter(int(state.range(0))));
    GEOSGeometry* ub = geosUnion(h, feats());
    for (auto _ : state) {
        GEOSGeometry* d = GEOSDifference_r(h, ua, ub);
        double area = 0;
        GEOSArea_r(h, d, &area);
        benchmark::DoNotOptimize(area);
        GEOSGeom_destroy_r(h, d);
    }
    GEOSGeom_destroy_r(h, ub);
    GEOSGeom_destroy_r(h, ua);
    GEOS_finish_r(h);
}

}  // namespace

// Medians of repetitions, so one disturbed run on a shared machine moves nothing.
#define RING_CASE(f) \
    BENCHMARK(f)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
RING_CASE(ours);
RING_CASE(oursPrepared);
RING_CASE(geos);
RING_CASE(geosPrepared);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both sides measure the same figure; show that before timing them.
    for (int n : {5000, 20000, 50000}) {
        GEOSContextHandle_t h = GEOS_init_r();
        GEOSGeometry* ua = geosUnion(h, perimeter(n));
        GEOSGeometry* ub = geosUnion(h, feats());
        GEOSGeometry* d = GEOSDifference_r(h, ua, ub);
        double area = 0;
        GEOSArea_r(h, d, &area);
        GEOSGeom_destroy_r(h, d);
        GEOSGeom_destroy_r(h, ub);
        GEOSGeom_destroy_r(h, ua);
        GEOS_finish_r(h);
        std::printf("%6d vertices: ours %.6f m2, GEOS %.6f m2\n", n, UsageTable::uncoveredArea(perimeter(n), feats()),
                    area);
    }
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\nGEOS time / our time (above 1: ours faster)\n");
    for (int n : {5000, 20000, 50000}) {
        const std::string arg = "/" + std::to_string(n);
        const auto o = recorder.times.find("ours" + arg);
        const auto p = recorder.times.find("oursPrepared" + arg);
        const auto g = recorder.times.find("geos" + arg);
        const auto q = recorder.times.find("geosPrepared" + arg);
        if (o == recorder.times.end() || p == recorder.times.end() || g == recorder.times.end() ||
            q == recorder.times.end())
            continue;
        std::printf("%6d vertices: from the rings %.1fx, both prepared %.1fx\n", n, g->second / o->second,
                    q->second / p->second);
    }
    benchmark::Shutdown();
    return 0;
}
