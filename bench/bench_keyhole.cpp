// One ring per polygon with holes (Geometria::keyholed) on the layouts that defeat a grid or a
// ray cast: tiny holes packed into one corner, a comb of long fingers with a hole in each (both
// ways round), and holes spread evenly; in degrees, as a registry archive holds them. Beside each,
// GEOS checking the same polygon's validity, the sweep a GIS runs on it. The peak memory of the
// process so far is printed after each run: run one case at a time (--benchmark_filter) to read
// a case's own peak. GEOS is left out of the combs of 55,000 fingers, where its check runs for
// minutes.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "Median.h"
#include "formats/Geometria.h"
#include "standin/Utm.h"

using Geometria::Ring;
using Geometria::Rings;

namespace {

constexpr double L0 = -45.5;
constexpr double P0 = -23.3;

Ring box(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
}

// A clockwise triangle inside the cell at (x, y) of side s.
Ring triangle(double x, double y, double s)
{
    return {{x + 0.1 * s, y + 0.1 * s}, {x + 0.4 * s, y + 0.8 * s}, {x + 0.8 * s, y + 0.3 * s}, {x + 0.1 * s, y + 0.1 * s}};
}

// A 0.5 degree square, `holes` triangles packed into a 0.002 degree square at one corner.
Rings corner(int holes)
{
    Rings pieces {box(L0, P0, 0.5, 0.5)};
    const int side = int(std::ceil(std::sqrt(double(holes))));
    const double cell = 0.002 / side;
    for (int k = 0; k < holes; ++k)
        pieces << triangle(L0 + 0.0005 + (k % side) * cell, P0 + 0.0005 + (k / side) * cell, cell);
    return pieces;
}

// A comb of `fingers` fingers, 1 degree long across 0.01 degree in all, standing on a spine, a
// small hole in each finger at a place of its own along it; `alongX`: the fingers lie level.
Rings comb(int fingers, bool alongX)
{
    const double length = 1.0, spine = 0.0005;
    const double pitch = 0.01 / fingers, width = pitch / 2;
    const double right = (fingers - 1) * pitch + width;
    // Counter-clockwise with the fingers pointing up: the spine's bottom, then each finger from
    // the right, down to the spine between them.
    Ring outer {{0, 0}, {right, 0}};
    for (int f = fingers - 1; f >= 0; --f) {
        const double left = f * pitch;
        if (f != fingers - 1)
            outer << QPointF(left + width, spine);
        outer << QPointF(left + width, spine + length) << QPointF(left, spine + length);
        if (f != 0)
            outer << QPointF(left, spine);
    }
    outer << outer.first();
    Rings pieces {outer};
    for (int f = 0; f < fingers; ++f) {
        const double left = f * pitch;
        const double at = spine + length * (0.05 + 0.9 * ((f * 7919) % 1000) / 1000.0);
        pieces << Ring {{left + 0.2 * width, at}, {left + 0.5 * width, at + 0.6 * width},
                        {left + 0.8 * width, at}, {left + 0.2 * width, at}};
    }
    for (Ring& r : pieces) {
        for (QPointF& p : r)
            p = alongX ? QPointF(L0 + p.y(), P0 + 0.01 - p.x()) : QPointF(L0 + p.x(), P0 + p.y());
        if ((Geometria::signedArea(r) > 0) != (&r == &pieces.first()))
            std::reverse(r.begin(), r.end());
    }
    return pieces;
}

// 245 x 245 square holes spread evenly over a square.
Rings spread()
{
    Rings pieces {box(L0, P0, 0.5, 0.5)};
    const double cell = 0.5 / 245;
    for (int i = 0; i < 245; ++i)
        for (int j = 0; j < 245; ++j) {
            Ring h = box(L0 + i * cell + 0.25 * cell, P0 + j * cell + 0.25 * cell, 0.5 * cell, 0.5 * cell);
            std::reverse(h.begin(), h.end());
            pieces << h;
        }
    return pieces;
}

Rings input(int which)
{
    switch (which) {
    case 0: return corner(100000);
    case 1: return comb(2000, false);
    case 2: return comb(5000, false);
    case 3: return comb(55000, false);
    case 4: return comb(55000, true);
    default: return spread();
    }
}

const char* const kNames[] = {"100,000 holes in a corner", "comb of 2,000 fingers", "comb of 5,000 fingers",
                              "comb of 55,000 fingers", "comb of 55,000 level fingers", "60,025 holes spread"};

double peakMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void keyholed(benchmark::State& state)
{
    const Rings pieces = input(int(state.range(0)));
    qsizetype vertices = 0;
    for (auto _ : state) {
        const Rings out = Geometria::keyholed(pieces);
        vertices = out.value(0).size();
        benchmark::DoNotOptimize(vertices);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["ringVertices"] = double(vertices);
    state.counters["peakMB"] = peakMb();
}

// As Importar CAR makes it: joined where the rings touch in degrees, cut in UTM zone 23 metres.
void keyholedIntoUtm(benchmark::State& state)
{
    const Rings pieces = input(int(state.range(0)));
    qsizetype vertices = 0;
    for (auto _ : state) {
        const Rings out
            = Geometria::keyholedMapped(pieces, [](const QPointF& p) { return Standin::lonLatToUtmSouth(p, 23); });
        vertices = out.value(0).size();
        benchmark::DoNotOptimize(vertices);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["ringVertices"] = double(vertices);
    state.counters["peakMB"] = peakMb();
}

void geosValidity(benchmark::State& state)
{
    const Rings pieces = input(int(state.range(0)));
    GEOSContextHandle_t h = GEOS_init_r();
    const auto ring = [h](const Ring& r) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
        for (int i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
        return GEOSGeom_createLinearRing_r(h, seq);
    };
    std::vector<GEOSGeometry*> holes;
    for (int i = 1; i < pieces.size(); ++i)
        holes.push_back(ring(pieces[i]));
    GEOSGeometry* polygon = GEOSGeom_createPolygon_r(h, ring(pieces[0]), holes.data(), unsigned(holes.size()));
    char valid = 0;
    for (auto _ : state) {
        valid = GEOSisValid_r(h, polygon);
        benchmark::DoNotOptimize(valid);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["valid"] = valid;
    state.counters["peakMB"] = peakMb();
    GEOSGeom_destroy_r(h, polygon);
    GEOS_finish_r(h);
}

}  // namespace

BENCHMARK(keyholed)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(keyholedIntoUtm)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(geosValidity)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\nmedian time, keyholed (and into UTM) beside GEOS's validity check of the same polygon:\n");
    for (int i = 0; i <= 5; ++i) {
        const std::string n = "/" + std::to_string(i);
        const auto ms = [&](const std::string& f) { return recorder.times.count(f + n) ? recorder.times[f + n] : -1.0; };
        std::printf("  %-30s %9.1f ms  (into UTM %9.1f ms)   GEOS %9.1f ms\n", kNames[i], ms("keyholed"),
                    ms("keyholedIntoUtm"), ms("geosValidity"));
    }
    return 0;
}
