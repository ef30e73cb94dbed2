// Inserir Estrada on long traces, through its dialog on the sample property: opening it (the
// first strip, clipped to the perimeter) and one change of width, on a trace of 2,000 and one of
// 20,000 vertices (a meandering track in 1.1 m steps) and on the same 20,000 vertices shaken by
// up to 0.3 m either way, as a GPS track stands. Beside it, GEOS alone on the same input: its
// flat-ended, mitred buffer of the whole trace at the same width (8 m, the default), the intersection with the
// perimeter and the area. Everything runs on the calling thread; times are medians of the
// repetitions.
// Measured medians, one thread, Release (wall time; CPU time in brackets, the machine being shared):
// when the strip was always the union of its ~40,000 pieces, opening 16.0 s (6.3) and a change of
// width 8.4 s (6.9) on the 20,000-vertex track, 18.1 s (6.9) and 15.4 s (8.0) on the shaky one,
// 1.4 s (0.48) and 1.4 s (0.45) on 2,000 vertices. With the strip cut into cells at its joints,
// its outline taken where they tile it and GEOS uniting only the stretches' outlines elsewhere:
// 74 ms and 49 ms on the 20,000-vertex track, 36 ms (25) and 9.5 ms on 2,000 vertices, 1.20 s
// (1.15) and 1.17 s (1.13) on the shaky track, where the steps (1.1 m) are far shorter than the
// road is wide and one cell in twenty turns inside out: about 2,000 stretches were left to GEOS's
// union, which took most of that time. With GEOS uniting only the few cells about each such place
// and the unions joined to the cells along their cuts, the shaky track takes 0.29-0.31 s of CPU to
// open and 0.36-0.39 s for a change of width, against 1.07-1.18 s and 1.19-1.26 s for the old code
// in the same three runs, each pair back to back on one core of a loaded machine (wall times a
// third longer). The smooth tracks take the same path as before and measured the same within the
// load's noise; the areas are unchanged. The strip is built once per state.
// When the helper's grid became 2^-29 m at a whole-metre origin, a union's vertex at a cut could
// come out one grid step from the cut's own point, the walk took both, and its outline, no longer
// simple, sent the shaky track back to the union of its ~2,000 stretches: 2.64 / 2.67 s to open and
// 2.76 / 2.78 s for a change of width (wall time, two runs, one pinned core of a machine shared with
// a build). With the walk merging such points, each cell's normals worked out once and the edge
// index asking an edge's box before its band: 0.65 / 0.71 s and 0.88 / 0.93 s in the same runs, old
// and new in turn; the 20,000-vertex track 0.20 -> 0.13 s and 0.18 -> 0.12 s. The areas are the
// same to the last printed digit but the shaky track's at 8 m, 16,534.867083 -> 16,534.867041 m²,
// the union's snapped outline against the cells' own. Then the edge index worked out each edge's
// bands once and laid the chosen axis out no second time: the shaky track 0.57 / 0.75 -> 0.60 /
// 0.54 s to open and 0.78 / 0.87 -> 0.70 / 0.66 s for a change of width, old and new in turn on
// one pinned core beside a CI run on ten others.
#include "Median.h"
#include "RealisticProperty.h"
#include "buffers/RoadDialog.h"
#include "standin/StandinDesenho.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <QApplication>
#include <QDoubleSpinBox>

#include <cstdio>
#include <random>

namespace {

constexpr double E0 = 441800.0, N0 = 7419600.0;

struct Case {
    const char* name;
    int vertices;
    bool shaky;
};
const Case kCases[] = {
    {"track of 2,000 vertices", 2000, false},
    {"track of 20,000 vertices", 20000, false},
    {"shaky track of 20,000 vertices", 20000, true},
};

RoadBuffer::Ring trace(const Case& c)
{
    RoadBuffer::Ring t = RealisticProperty::meander(c.vertices, {E0 - 1100, N0 - 60});
    if (c.shaky) {
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        for (QPointF& p : t)
            p += QPointF(jitter(gen), jitter(gen));
    }
    return t;
}

struct Scene {
    Standin::Desenho drawing;
    RoadBuffer::Ring perimeter;

    Scene()
    {
        const QString sample = QStringLiteral(VERDANTI_SOURCE_DIR "/standin/samples/fazenda-santa-helena.json");
        QString error;
        if (!drawing.load(sample, &error))
            std::fprintf(stderr, "sample: %s\n", qPrintable(error));
        for (const Standin::Entity& e : drawing.entities())
            if (e.layer == QLatin1String("Perimetro") && perimeter.isEmpty())
                perimeter = e.points;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Open(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const RoadBuffer::Ring t = trace(c);
    double area = 0;
    for (auto _ : state) {
        RoadDialog dialog(&scene().drawing, t, QStringLiteral("Perimetro"));
        area = dialog.totalAreaM2();
        benchmark::DoNotOptimize(area);
    }
    state.SetLabel(c.name);
    state.counters["m2"] = area;
}
BENCHMARK(BM_Open)->ArgName("case")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

void BM_Width(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    RoadDialog dialog(&scene().drawing, trace(c), QStringLiteral("Perimetro"));
    auto* box = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("roadWidth"));
    const double a = box->value(), b = a + 1;
    for (auto _ : state) {
        box->setValue(box->value() == a ? b : a);  // one refresh: strip, clip, total, preview
        benchmark::DoNotOptimize(dialog.totalAreaM2());
    }
    state.SetLabel(c.name);
}
BENCHMARK(BM_Width)->ArgName("case")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

GEOSGeometry* sequenceOf(GEOSContextHandle_t h, const RoadBuffer::Ring& r, bool ring)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size() + (ring ? 1 : 0)), 2);
    for (int i = 0; i < r.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
    if (ring)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(r.size()), r[0].x(), r[0].y());
    return ring ? GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0)
                : GEOSGeom_createLineString_r(h, seq);
}

void BM_Geos(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    GEOSContextHandle_t h = GEOS_init_r();
    RoadBuffer::Ring p = scene().perimeter;
    if (!p.isEmpty() && p.first() == p.last())
        p.removeLast();
    GEOSGeometry* perimeter = sequenceOf(h, p, true);
    GEOSGeometry* line = sequenceOf(h, trace(c), false);
    double area = 0;
    for (auto _ : state) {
        GEOSGeometry* strip = GEOSBufferWithStyle_r(h, line, 4, 8, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_MITRE, 4);
        GEOSGeometry* clipped = GEOSIntersection_r(h, strip, perimeter);
        GEOSArea_r(h, clipped, &area);
        benchmark::DoNotOptimize(area);
        GEOSGeom_destroy_r(h, clipped);
        GEOSGeom_destroy_r(h, strip);
    }
    state.SetLabel(c.name);
    state.counters["m2"] = area;
    GEOSGeom_destroy_r(h, line);
    GEOSGeom_destroy_r(h, perimeter);
    GEOS_finish_r(h);
}
BENCHMARK(BM_Geos)->ArgName("case")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    auto at = [&recorder](const std::string& key) {
        const auto it = recorder.times.find(key);
        return it == recorder.times.end() ? -1.0 : it->second;
    };
    std::printf("\nmedian ms: opening / a change of width / GEOS's strip and clip alone (bound: 1 s each on "
                "20,000 vertices):\n");
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k);
        std::printf("  %-32s %9.1f %9.1f %9.1f\n", kCases[k].name, at("BM_Open/case:" + n), at("BM_Width/case:" + n),
                    at("BM_Geos/case:" + n));
    }
    benchmark::Shutdown();
    return 0;
}
