// The APP strip along a watercourse at UTM magnitudes: RoadBuffer::roundBuffer (GEOS's round
// buffers of the line cut into runs, united) beside one GEOS round buffer of the same whole line
// (as many segments per quarter circle as the 2 mm chord rule gives, on both sides), at the Forest Code's distances from 30 to 500 m, on two lines: a smooth stream of
// 10 m steps and a real river traced in 1.1 m steps whose bends are tighter than the strip.
// Then our clip of the buffer to a 5,000-vertex property perimeter beside GEOS's intersection
// of the same rings with it. Each side starts from point lists and ends with the rings (or
// GEOS's geometry) in hand; every figure is the median of the repetitions, on one thread.
#include "Median.h"
#include "RealisticProperty.h"
#include "buffers/RoadBuffer.h"
#include "formats/Geometria.h"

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
constexpr int kVertices = 2000;
const int kRadii[] = {30, 50, 100, 200, 500};

// 0: the smooth stream; 1: the river.
Ring line(int kind)
{
    if (kind == 1)
        return RealisticProperty::meander(kVertices, {E0, N0});
    Ring l;
    for (int i = 0; i < kVertices; ++i)
        l << QPointF(E0 + 10.0 * i, N0 + 40 * std::sin(0.3 * i));
    return l;
}

const char* kindName(int kind) { return kind == 1 ? "river, 1.1 m steps" : "smooth stream, 10 m steps"; }

// A wobbly perimeter round the middle of the line that the line leaves on both sides.
Ring perimeterFor(const Ring& l)
{
    const QPointF middle = (l.first() + l.last()) / 2;
    return RealisticProperty::blob(middle.x(), middle.y(), 0.3 * std::hypot(l.last().x() - l.first().x(), 1.0),
                                   5000, 0.4, 0.12);
}

// GEOS's segments per quarter circle for the chord sagitta of 2 mm.
int quadrantSegments(double r)
{
    const double half = std::acos(1 - 0.002 / r);
    return int(std::ceil((M_PI / 2) / (2 * half)));
}

GEOSGeometry* lineOf(GEOSContextHandle_t h, const Ring& l)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(l.size()), 2);
    for (int i = 0; i < l.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), l[i].x(), l[i].y());
    return GEOSGeom_createLineString_r(h, seq);
}

GEOSGeometry* polygonOf(GEOSContextHandle_t h, const Ring& ring)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(ring.size() + 1), 2);
    for (int i = 0; i <= ring.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), ring[i % ring.size()].x(), ring[i % ring.size()].y());
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

GEOSGeometry* geosBuffer(GEOSContextHandle_t h, const Ring& l, double r)
{
    GEOSGeometry* g = lineOf(h, l);
    GEOSGeometry* b = GEOSBufferWithStyle_r(h, g, r, quadrantSegments(r), GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0);
    GEOSGeom_destroy_r(h, g);
    return b;
}

double areaOf(const Rings& rings)
{
    double a = 0;
    for (const Ring& r : rings)
        a += Geometria::area(r);
    return a;
}

void roundBuffer(benchmark::State& state)
{
    const Ring l = line(int(state.range(0)));
    const double r = double(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoadBuffer::roundBuffer(l, r));
}

void geosRoundBuffer(benchmark::State& state)
{
    const Ring l = line(int(state.range(0)));
    const double r = double(state.range(1));
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state) {
        GEOSGeometry* b = geosBuffer(h, l, r);
        benchmark::DoNotOptimize(b);
        GEOSGeom_destroy_r(h, b);
    }
    GEOS_finish_r(h);
}

struct ClipInput {
    Rings buffer;
    Rings perimeter;
};

const ClipInput& clipInput(int kind)
{
    static std::map<int, ClipInput> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) {
        const Ring l = line(kind);
        it = cache.emplace(kind, ClipInput{RoadBuffer::roundBuffer(l, 30), {perimeterFor(l)}}).first;
    }
    return it->second;
}

void clipToPerimeter(benchmark::State& state)
{
    const ClipInput& in = clipInput(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoadBuffer::clipToPerimeter(in.buffer, in.perimeter));
}

// Our buffer's rings as GEOS polygons: they are the pieces of a union, so they do not overlap.
GEOSGeometry* multiPolygonOf(GEOSContextHandle_t h, const Rings& rings)
{
    std::vector<GEOSGeometry*> parts;
    for (const Ring& r : rings)
        parts.push_back(polygonOf(h, r));
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size()));
}

void geosClip(benchmark::State& state)
{
    const ClipInput& in = clipInput(int(state.range(0)));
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

void radii(benchmark::internal::Benchmark* b)
{
    for (int kind : {0, 1})
        for (int r : kRadii)
            b->Args({kind, r});
}

}  // namespace

BENCHMARK(roundBuffer)->ArgNames({"line", "radius"})->Apply(radii)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(geosRoundBuffer)->ArgNames({"line", "radius"})->Apply(radii)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(clipToPerimeter)->ArgName("line")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(geosClip)->ArgName("line")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both sides build the same strip to within the chords' 2 mm; show the areas first: the
    // runs united beside the whole line buffered at once.
    GEOSContextHandle_t h = GEOS_init_r();
    for (int kind : {0, 1}) {
        for (int r : kRadii) {
            GEOSGeometry* b = geosBuffer(h, line(kind), r);
            double ab = 0;
            GEOSArea_r(h, b, &ab);
            GEOSGeom_destroy_r(h, b);
            std::printf("%-26s %3d m: buffer in runs %.3f m2, whole line %.3f m2\n", kindName(kind), r,
                        areaOf(RoadBuffer::roundBuffer(line(kind), r)), ab);
        }
    }
    GEOS_finish_r(h);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    auto at = [&recorder](const std::string& key) {
        const auto it = recorder.times.find(key);
        return it == recorder.times.end() ? -1.0 : it->second;
    };
    std::printf("\nmedian ms, RoadBuffer beside one GEOS call on the same input:\n");
    for (int kind : {0, 1}) {
        for (int r : kRadii) {
            const std::string args = "line:" + std::to_string(kind) + "/radius:" + std::to_string(r);
            std::printf("  roundBuffer, %-26s %3d m: %8.2f  GEOS %8.2f\n", kindName(kind), r,
                        at("roundBuffer/" + args), at("geosRoundBuffer/" + args));
        }
        const std::string arg = "line:" + std::to_string(kind);
        std::printf("  clipToPerimeter, %-26s 30 m: %8.2f  GEOS %8.2f\n", kindName(kind), at("clipToPerimeter/" + arg),
                    at("geosClip/" + arg));
    }
    benchmark::Shutdown();
    return 0;
}
