// The land-use table of the realistic property, as the table window computes it
// after every edit, beside GEOS measuring the same figures (unions, differences,
// intersections and areas of the same polygons). Prints the ratio.
#include "LandTable.h"
#include "RealisticProperty.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const UsageTable::Input& property()
{
    static const UsageTable::Input in = RealisticProperty::make();
    return in;
}

struct Geos {
    GEOSContextHandle_t h = GEOS_init_r();
    ~Geos() { GEOS_finish_r(h); }
    GEOSGeometry* layers(const UsageTable::Input& in, const QStringList& names)
    {
        std::vector<GEOSGeometry*> parts;
        for (const UsageTable::Polyline& p : in.polylines) {
            if (!names.contains(p.layer) || !in.layersOn.contains(p.layer) || p.points.size() < 4 ||
                p.points.first() != p.points.last())
                continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(p.points.size()), 2);
            for (int i = 0; i < p.points.size(); ++i)
                GEOSCoordSeq_setXY_r(h, seq, unsigned(i), p.points[i].x(), p.points[i].y());
            parts.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
        }
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return u;
    }
    double area(GEOSGeometry* g, bool destroy = true)
    {
        double a = 0;
        GEOSArea_r(h, g, &a);
        if (destroy)
            GEOSGeom_destroy_r(h, g);
        return a;
    }
};

// The figures of the default table (drawn reserve, APP split by vegetation,
// six other features, overlaps, remaining area) measured with GEOS.
double geosTable(const UsageTable::Input& in, const LandTable::Config& c)
{
    Geos g;
    double sum = 0;
    GEOSGeometry* P = g.layers(in, {c.perimeterLayer});
    GEOSGeometry* V = g.layers(in, {c.vnLayer});
    GEOSGeometry* L = g.layers(in, {c.rlLayer});
    GEOSGeometry* A = g.layers(in, c.appLayers);
    GEOSGeometry* R = GEOSUnion_r(g.h, L, A);
    sum += g.area(P, false) + g.area(A, false) + g.area(L, false);
    sum += g.area(GEOSDifference_r(g.h, A, V));
    sum += g.area(GEOSIntersection_r(g.h, L, A));
    sum += g.area(GEOSDifference_r(g.h, V, R));
    std::vector<GEOSGeometry*> feats = {V};
    for (const LandTable::OtherRow& o : c.others) {
        feats.push_back(g.layers(in, o.layers));
        sum += g.area(GEOSDifference_r(g.h, feats.back(), R));
    }
    for (size_t i = 0; i < feats.size(); ++i) {
        for (size_t j = i + 1; j < feats.size(); ++j) {
            GEOSGeometry* both = GEOSIntersection_r(g.h, feats[i], feats[j]);
            sum += g.area(GEOSDifference_r(g.h, both, R));
            GEOSGeom_destroy_r(g.h, both);
        }
    }
    GEOSGeometry* covered = GEOSUnion_r(g.h, R, V);
    for (size_t i = 1; i < feats.size(); ++i) {
        GEOSGeometry* u = GEOSUnion_r(g.h, covered, feats[i]);
        GEOSGeom_destroy_r(g.h, covered);
        covered = u;
    }
    sum += g.area(GEOSDifference_r(g.h, P, covered));
    for (size_t i = 1; i < feats.size(); ++i)
        GEOSGeom_destroy_r(g.h, feats[i]);
    for (GEOSGeometry* x : {P, V, L, A, R, covered})
        GEOSGeom_destroy_r(g.h, x);
    return sum;
}

void BM_Compute(benchmark::State& state)
{
    const LandTable::Config config;
    for (auto _ : state)
        benchmark::DoNotOptimize(LandTable::compute(property(), config));
}
BENCHMARK(BM_Compute)->Unit(benchmark::kMillisecond);

void BM_GeosSameFigures(benchmark::State& state)
{
    const LandTable::Config config;
    for (auto _ : state)
        benchmark::DoNotOptimize(geosTable(property(), config));
}
BENCHMARK(BM_GeosSameFigures)->Unit(benchmark::kMillisecond);

template <class F>
double bestMs(F f, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const LandTable::Config config;
    const double ours = bestMs([&] { benchmark::DoNotOptimize(LandTable::compute(property(), config)); }, 5);
    const double geos = bestMs([&] { benchmark::DoNotOptimize(geosTable(property(), config)); }, 5);
    std::printf("realistic property: compute %.1f ms (target 150 ms), GEOS same figures %.1f ms, GEOS/ours %.2f\n", ours,
                geos, geos / ours);
    return 0;
}
