// One ring per polygon with holes (Geometria::keyholed) on the layouts that defeat a grid or a
// ray cast: tiny holes packed into one corner, a comb of long fingers with a hole in each (both
// ways round), and holes spread evenly; in degrees, as a registry archive holds them. Beside each,
// GEOS checking the same polygon's validity, the sweep a GIS runs on it. The peak memory of the
// process so far is printed after each run: run one case at a time (--benchmark_filter) to read
// a case's own peak. GEOS is left out of the combs of 55,000 fingers, where its check runs for
// minutes, and of every layout with many holes at one point, where its check grows faster than
// the square of their number (twelve seconds for a fan of 2,000).
//
// Then holes that touch, each layout at n, 2n and 4n holes so that its growth shows: triangles
// round one point, in metres at UTM and in degrees; triangles round a point of the outer ring;
// a chain of squares corner to corner; sixteen points with a fan round each; a comb with a fan
// round a point of its spine.
//
// The comb of 55,000 level fingers into UTM took 3.4-4.1 s against 1.9-2.3 s upright: the box
// tree of the near-point search packed its boxes in slices by centre, and every level finger's
// side has the same centre in x, so a point's search walked every slice; and the sweep along x
// kept all 110,000 finger sides in its order at once. With the tree packed along a Hilbert curve
// through the centres' ranks and the sweep turned to run along y where fewer edges cross its
// line, counted by callgrind for one call (the whole program): level 9.44 -> 7.16 G
// instructions, upright 7.47 -> 7.31 G, corner 5.42 -> 5.47 G; of the level comb's, the turn
// alone took 8.65 -> 7.50 G. With a search stacking only the nodes that reach its box: level
// 6.48 G, upright 6.63 G, corner 4.90 G; with one list of a point's passes kept from point to
// point, 6.36 / 6.51 / 4.81 G. Wall time, old and new in turn on one core, in one of the
// machine's slow hours (its timings swing by 40 %): level 3.70-4.34 -> 2.52-3.09 s, upright
// 2.31-3.26 -> 2.80-2.95 s, corner 2.24-2.43 -> 2.06-2.35 s.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Fan.h"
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

// The outer ring counter-clockwise, the holes clockwise.
Rings polygon(Ring outer, Rings holes)
{
    if (Geometria::signedArea(outer) < 0)
        std::reverse(outer.begin(), outer.end());
    Rings pieces {outer};
    for (Ring& h : holes) {
        if (Geometria::signedArea(h) > 0)
            std::reverse(h.begin(), h.end());
        pieces << h;
    }
    return pieces;
}

// A layout drawn in a square of side 2 round (0, 0), taken to 500 m a unit at UTM zone 23's
// central meridian or to 0.0025 degree a unit in the middle of the 0.5 degree square.
Rings placed(Rings rings, bool metres)
{
    const QPointF o = metres ? QPointF(500000, 7400000) : QPointF(L0 + 0.25, P0 + 0.25);
    const double unit = metres ? 500 : 0.0025;
    for (Ring& r : rings) {
        for (QPointF& p : r)
            p = o + p * unit;
    }
    return rings;
}

Rings fan(int holes, bool metres) { return placed(polygon(box(-1, -1, 2, 2), fanAt({0, 0}, 0.8, holes)), metres); }

// The fan over the middle of the outer ring's bottom side, round a vertex of it.
Rings fanOnOuter(int holes)
{
    return placed(polygon({{-1, 0}, {0, 0}, {1, 0}, {1, 2}, {-1, 2}, {-1, 0}}, fanAt({0, 0}, 0.8, holes, 0, M_PI)),
                  false);
}

Rings chain(int holes)
{
    Rings squares;
    const auto at = [holes](int k) { return -0.9 + 1.8 * k / holes; };  // one corner, one point
    for (int k = 0; k < holes; ++k)
        squares << Ring {{at(k), at(k)}, {at(k + 1), at(k)}, {at(k + 1), at(k + 1)}, {at(k), at(k + 1)}, {at(k), at(k)}};
    return placed(polygon(box(-1, -1, 2, 2), squares), false);
}

Rings fans(int holes)
{
    Rings all;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            all << fanAt({-0.75 + 0.5 * i, -0.75 + 0.5 * j}, 0.2, holes / 16);
    return placed(polygon(box(-1, -1, 2, 2), all), false);
}

// Half the holes in the fingers of a comb, half in a fan round a point in the middle of its
// spine.
Rings combAndFan(int holes)
{
    Rings pieces = comb(holes / 2, false);
    for (Ring& h : fanAt({L0 + 0.005, P0 + 0.00025}, 0.0002, holes / 2)) {
        std::reverse(h.begin(), h.end());
        pieces << h;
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
    case 6: case 7: case 8: return fan(32000 << (which - 6), true);
    case 9: case 10: case 11: return fan(32000 << (which - 9), false);
    case 12: case 13: case 14: return fanOnOuter(32000 << (which - 12));
    case 15: case 16: case 17: return chain(32000 << (which - 15));
    case 18: case 19: case 20: return fans(32000 << (which - 18));
    case 21: case 22: case 23: return combAndFan(16000 << (which - 21));
    case 1: return comb(2000, false);
    case 2: return comb(5000, false);
    case 3: return comb(55000, false);
    case 4: return comb(55000, true);
    case 5: return spread();
    }
    return {};
}

const char* const kNames[] = {"100,000 holes in a corner", "comb of 2,000 fingers", "comb of 5,000 fingers",
                              "comb of 55,000 fingers", "comb of 55,000 level fingers", "60,025 holes spread",
                              "fan of 32,000, metres", "fan of 64,000, metres", "fan of 128,000, metres",
                              "fan of 32,000", "fan of 64,000", "fan of 128,000",
                              "32,000 at the outer ring", "64,000 at the outer ring", "128,000 at the outer ring",
                              "chain of 32,000", "chain of 64,000", "chain of 128,000",
                              "16 fans of 2,000", "16 fans of 4,000", "16 fans of 8,000",
                              "comb and fan, 16,000", "comb and fan, 32,000", "comb and fan, 64,000"};
constexpr int kCases = int(sizeof(kNames) / sizeof(kNames[0]));

// The layouts given in metres, which the import's path from degrees does not apply to.
bool inMetres(int which) { return which >= 6 && which <= 8; }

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

BENCHMARK(keyholed)->DenseRange(0, kCases - 1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(keyholedIntoUtm)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int i = 0; i < kCases; ++i)
            if (!inMetres(i))
                b->Arg(i);
    })
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);
BENCHMARK(geosValidity)
    ->Args({0})->Args({1})->Args({2})->Args({5})->Args({15})->Args({16})->Args({17})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\nmedian time, keyholed (and into UTM) beside GEOS's validity check of the same polygon:\n");
    for (int i = 0; i < kCases; ++i) {
        const std::string n = "/" + std::to_string(i);
        const auto ms = [&](const std::string& f) { return recorder.times.count(f + n) ? recorder.times[f + n] : -1.0; };
        std::printf("  %-30s %9.1f ms  (into UTM %9.1f ms)   GEOS %9.1f ms\n", kNames[i], ms("keyholed"),
                    ms("keyholedIntoUtm"), ms("geosValidity"));
    }
    return 0;
}
