// One refresh of the Inserir APP dialog on the sample property: a 2,000-vertex meandering river
// and 30 springs inside the perimeter, a new distance per refresh (so nothing is reused), the
// pieces buffered, united, clipped, totalled and previewed. Beside it, GEOS alone on the same
// input: its own round buffers (arcs matched to the 2 mm chord rule), union, intersection with
// the perimeter and area. The ratio is printed at the end. The dialog fills the river's runs of
// tight bends and its parts on Qt's global thread pool; GEOS works on one thread.
#include "AppDialog.h"
#include "RealisticProperty.h"
#include "StandinDesenho.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QThreadPool>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Scene {
    Standin::Desenho drawing;
    AppPlan plan;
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
        // The sample's centre, as its generator places it.
        const double e0 = 441800.0, n0 = 7419600.0;
        plan.streams << RealisticProperty::meander(2000, {e0 - 1100, n0 - 60});
        for (int k = 0; k < 30; ++k) {
            const double t = 2 * kPi * k / 30;
            plan.springs << QPointF(e0 + 500 * std::cos(t), n0 + 250 + 350 * std::sin(t));
        }
        plan.springRadius = 50;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Milliseconds per iteration of the two runs, for the ratio.
double g_dialogMs = 0, g_geosMs = 0;

void BM_AppDialogRefresh(benchmark::State& state)
{
    Scene& s = scene();
    if (s.perimeter.isEmpty()) {
        state.SkipWithError("no perimeter in the sample property");
        return;
    }
    AppDialog dialog(&s.drawing, s.plan, QStringLiteral("Perimetro"), QStringLiteral("APP"));
    // 0: the distance (everything again); 1: the spring radius (the river's strip is kept).
    auto* box = dialog.findChild<QDoubleSpinBox*>(state.range(0) == 0 ? QStringLiteral("appDistance")
                                                                      : QStringLiteral("appSpringRadius"));
    const double a = box->value(), b = a + 1;
    for (auto _ : state) {
        box->setValue(box->value() == a ? b : a);  // one refresh: pieces, union, clip, total, preview
        benchmark::DoNotOptimize(dialog.totalAreaM2());
    }
    state.counters["polygons"] = double(dialog.appPolygons().size());
}
// Time is wall time; CPU is the whole process's, summed over the threads that fill the runs of
// tight bends and the strip's parts.
BENCHMARK(BM_AppDialogRefresh)
    ->ArgName("distance0_radius1")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The stages of one refresh on their own, to see where its time goes: the pieces as roundBuffer
// gives them, their union in two steps and its clip; then the dialog's own steps: the strip in
// parts, the circles' union, the union of that with the parts.
void BM_Stage(benchmark::State& state)
{
    Scene& s = scene();
    if (s.perimeter.isEmpty()) {
        state.SkipWithError("no perimeter in the sample property");
        return;
    }
    const RoadBuffer::Rings pieces = s.plan.pieces();
    const RoadBuffer::Rings united = RoadBuffer::uniteOutlines(pieces);
    const RoadBuffer::Rings parts = s.plan.streamParts();
    const RoadBuffer::Rings circles = s.plan.springPieces();
    const RoadBuffer::Rings circleUnion = RoadBuffer::uniteOutlines(circles);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(s.plan.pieces()); break;
        case 1: benchmark::DoNotOptimize(RoadBuffer::uniteOutlines(pieces)); break;
        case 2: benchmark::DoNotOptimize(RoadBuffer::clipToPerimeter(united, {s.perimeter})); break;
        case 3: benchmark::DoNotOptimize(s.plan.streamParts()); break;
        case 4: benchmark::DoNotOptimize(RoadBuffer::uniteOutlines(circles)); break;
        default: benchmark::DoNotOptimize(RoadBuffer::uniteOutlines(circleUnion + parts)); break;
        }
    }
}
BENCHMARK(BM_Stage)
    ->ArgName("pieces0_unite1_clip2_parts3_circles4_union5")
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

GEOSGeometry* polygonOf(GEOSContextHandle_t h, RoadBuffer::Ring ring)
{
    if (ring.first() != ring.last())
        ring << ring.first();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(ring.size()), 2);
    for (int i = 0; i < ring.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), ring[i].x(), ring[i].y());
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

void BM_GeosSameWork(benchmark::State& state)
{
    Scene& s = scene();
    if (s.perimeter.isEmpty()) {
        state.SkipWithError("no perimeter in the sample property");
        return;
    }
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* perimeter = polygonOf(h, s.perimeter);
    const RoadBuffer::Ring& river = s.plan.streams[0];
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(river.size()), 2);
    for (int i = 0; i < river.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), river[i].x(), river[i].y());
    GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);
    double d = 30;
    for (auto _ : state) {
        d = d == 30 ? 31 : 30;
        // Segments per quarter circle that keep chords within 2 mm, as the module's arcs do.
        auto quadrant = [](double r) { return int(std::ceil(kPi / 2 / (2 * std::acos(1 - 0.002 / r)))); };
        std::vector<GEOSGeometry*> parts;
        parts.push_back(GEOSBuffer_r(h, line, d, quadrant(d)));
        for (const QPointF& p : s.plan.springs) {
            GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(h, p.x(), p.y());
            parts.push_back(GEOSBuffer_r(h, pt, 50, quadrant(50)));
            GEOSGeom_destroy_r(h, pt);
        }
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* united = GEOSUnaryUnion_r(h, all);
        GEOSGeometry* clipped = GEOSIntersection_r(h, united, perimeter);
        double area = 0;
        GEOSArea_r(h, clipped, &area);
        benchmark::DoNotOptimize(area);
        GEOSGeom_destroy_r(h, clipped);
        GEOSGeom_destroy_r(h, united);
        GEOSGeom_destroy_r(h, all);
    }
    GEOSGeom_destroy_r(h, line);
    GEOSGeom_destroy_r(h, perimeter);
    GEOS_finish_r(h);
}
BENCHMARK(BM_GeosSameWork)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the per-iteration times of the two runs to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Both runs report in milliseconds; with repetitions, the median stands for the run.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            if (r.benchmark_name().find("AppDialogRefresh/distance0_radius1:0") != std::string::npos)
                g_dialogMs = r.GetAdjustedRealTime();
            else if (r.benchmark_name().find("GeosSameWork") != std::string::npos)
                g_geosMs = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_dialogMs > 0 && g_geosMs > 0)
        std::printf("refresh of the APP dialog: %.2f ms (target under 20 ms); GEOS alone: %.2f ms; ratio %.2f; "
                    "%d threads in the pool\n",
                    g_dialogMs, g_geosMs, g_dialogMs / g_geosMs, QThreadPool::globalInstance()->maxThreadCount());
    benchmark::Shutdown();
    return 0;
}
