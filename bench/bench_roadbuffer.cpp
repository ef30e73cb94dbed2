// The APP strip along a meandering stream at UTM magnitudes: our round buffer (the union of
// its rectangles, end circles and corner fans) and its clipping to a 5,000-vertex property
// perimeter, beside GEOS's own round buffer of the same line (as many segments per quarter
// circle as the 2 mm chord rule gives) and GEOS's intersection of our buffer's rings with the
// same perimeter, so that each pair does the same work. Each side starts from point lists and
// ends with the rings (or GEOS's geometry) in hand.
#include "Median.h"
#include "RealisticProperty.h"
#include "RoadBuffer.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using RoadBuffer::Ring;
using RoadBuffer::Rings;

constexpr double E0 = 500000.37;
constexpr double N0 = 7400000.91;
constexpr double Radius = 30.0;

Ring stream(int n)
{
    Ring line;
    for (int i = 0; i < n; ++i)
        line << QPointF(E0 + 10.0 * i, N0 + 40 * std::sin(0.3 * i));
    return line;
}

// A wobbly perimeter round the middle of the stream that the stream leaves on both sides.
Ring perimeterFor(int n)
{
    const double middle = E0 + 5.0 * n;
    return RealisticProperty::blob(middle, N0, 3.0 * n, 5000, 0.4, 0.12);
}

// GEOS's segments per quarter circle for the chord sagitta of 2 mm.
int quadrantSegments(double r)
{
    const double half = std::acos(1 - 0.002 / r);
    return int(std::ceil((M_PI / 2) / (2 * half)));
}

struct Input {
    Ring line;
    Rings buffer;
    Rings perimeter;
};

const Input& input(int n)
{
    static std::map<int, Input> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        Input in;
        in.line = stream(n);
        in.buffer = RoadBuffer::roundBuffer(in.line, Radius);
        in.perimeter = {perimeterFor(n)};
        it = cache.emplace(n, in).first;
    }
    return it->second;
}

GEOSGeometry* lineOf(GEOSContextHandle_t h, const Ring& line)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(line.size()), 2);
    for (int i = 0; i < line.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), line[i].x(), line[i].y());
    return GEOSGeom_createLineString_r(h, seq);
}

GEOSGeometry* polygonOf(GEOSContextHandle_t h, const Ring& ring)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(ring.size() + 1), 2);
    for (int i = 0; i <= ring.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), ring[i % ring.size()].x(), ring[i % ring.size()].y());
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

GEOSGeometry* geosBuffer(GEOSContextHandle_t h, const Ring& line)
{
    GEOSGeometry* g = lineOf(h, line);
    GEOSGeometry* b = GEOSBufferWithStyle_r(h, g, Radius, quadrantSegments(Radius), GEOSBUF_CAP_ROUND,
                                            GEOSBUF_JOIN_ROUND, 5.0);
    GEOSGeom_destroy_r(h, g);
    return b;
}

double areaOf(const Rings& rings)
{
    double a = 0;
    for (const Ring& r : rings)
        a += RoadBuffer::area(r);
    return a;
}

void roundBuffer(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoadBuffer::roundBuffer(in.line, Radius));
}

void clipToPerimeter(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoadBuffer::clipToPerimeter(in.buffer, in.perimeter));
}

void geosRoundBuffer(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)));
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state) {
        GEOSGeometry* b = geosBuffer(h, in.line);
        benchmark::DoNotOptimize(b);
        GEOSGeom_destroy_r(h, b);
    }
    GEOS_finish_r(h);
}

// Our buffer's rings as GEOS polygons: they are the pieces of a union, so they do not overlap.
GEOSGeometry* multiPolygonOf(GEOSContextHandle_t h, const Rings& rings)
{
    std::vector<GEOSGeometry*> parts;
    for (const Ring& r : rings)
        parts.push_back(polygonOf(h, r));
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size()));
}

// The clip's peer: GEOS intersecting the rings clipToPerimeter is given (our buffer) with the
// perimeter, both built from point lists on each pass as clipToPerimeter builds its own.
void geosClip(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)));
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state) {
        GEOSGeometry* b = multiPolygonOf(h, in.buffer);
        GEOSGeometry* p = polygonOf(h, in.perimeter.first());
        GEOSGeometry* c = GEOSIntersection_r(h, b, p);
        benchmark::DoNotOptimize(c);
        GEOSGeom_destroy_r(h, c);
        GEOSGeom_destroy_r(h, p);
        GEOSGeom_destroy_r(h, b);
    }
    GEOS_finish_r(h);
}

}  // namespace

BENCHMARK(roundBuffer)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(geosRoundBuffer)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(clipToPerimeter)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(geosClip)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both sides build the same strip to within the chords' 2 mm; show the areas first.
    for (int n : {500, 2000}) {
        const Input& in = input(n);
        GEOSContextHandle_t h = GEOS_init_r();
        GEOSGeometry* b = geosBuffer(h, in.line);
        GEOSGeometry* ours = multiPolygonOf(h, in.buffer);
        GEOSGeometry* p = polygonOf(h, in.perimeter.first());
        GEOSGeometry* c = GEOSIntersection_r(h, ours, p);
        double ab = 0, ac = 0;
        GEOSArea_r(h, b, &ab);
        GEOSArea_r(h, c, &ac);
        GEOSGeom_destroy_r(h, c);
        GEOSGeom_destroy_r(h, p);
        GEOSGeom_destroy_r(h, ours);
        GEOSGeom_destroy_r(h, b);
        GEOS_finish_r(h);
        std::printf("%5d vertices: buffer ours %.3f m2, GEOS's own %.3f m2; ours clipped by us %.3f m2, by GEOS %.3f m2\n",
                    n, areaOf(in.buffer), ab, areaOf(RoadBuffer::clipToPerimeter(in.buffer, in.perimeter)), ac);
    }
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\nour time / GEOS's time for the same work (target: at most 2): roundBuffer over GEOS's round\n"
                "buffer of the line, clipToPerimeter over GEOS's intersection of our buffer with the perimeter\n");
    for (int n : {500, 2000}) {
        const std::string arg = "/" + std::to_string(n);
        const auto b = recorder.times.find("roundBuffer" + arg);
        const auto c = recorder.times.find("clipToPerimeter" + arg);
        const auto g = recorder.times.find("geosRoundBuffer" + arg);
        const auto gc = recorder.times.find("geosClip" + arg);
        if (b == recorder.times.end() || c == recorder.times.end() || g == recorder.times.end()
            || gc == recorder.times.end())
            continue;
        std::printf("%5d vertices: roundBuffer %.2f, clipToPerimeter %.2f\n", n, b->second / g->second,
                    c->second / gc->second);
    }
    benchmark::Shutdown();
    return 0;
}
