// One refresh of the Inserir APP dialog after a distance edit, on the sample property with 30
// springs inside its perimeter and one watercourse: the 2,000-vertex bench river at the
// smallest APP distance (30 m) and at the widest rivers' (500 m), a 20,000-vertex river, and a
// stream traced with a shaking hand (4,000 vertices 1 cm apart, 3 m across), and the
// 20,000-vertex river as a GPS track gives it, every vertex off by up to 0.3 m, at 30 and 500 m. Each with "Unir
// tudo" ticked and unticked; a new distance on every refresh, so nothing is reused. Beside it,
// GEOS alone on the same input: its round buffer of the whole line (arcs matched to the 2 mm
// chord rule), the circles, their union, the intersection with the perimeter and the area.
// Everything runs on the calling thread. Times are medians of the repetitions; the peak
// resident memory of the process so far is printed with each row (run one row alone with
// --benchmark_filter to read its own peak).
// Measured medians, one thread, Release: the shaky 20,000-vertex river at 30 m, united, 3.39 s
// before the strips and circles went into one union, 2.09 s after, the same 31.3067 ha; apart
// 2.1 s either way, nearly all of it GEOS's snap-rounding union of the buffers of the runs.
// With the runs' buffers united by classes of pieces lying apart instead of GEOS's cascade over all
// of them, measured back to back on a busier machine (CPU time of a refresh, before → after): the
// shaky river at 30 m united 3.06 → 1.60 s, apart 3.52 → 1.99 s, the same 31.3067 ha (GEOS alone
// 3.70 s); at 500 m united 3.66 → 2.83 s, apart 3.01 → 3.87 s, within this machine's noise (the
// strip alone, timed twice each way by hand, 3.53 → 3.50 s at best); the 20,000-vertex river at
// 30 m united 1.03 → 0.29 s, the zigzag stream 1.67 → 1.33 s; every area the same to the figure.
// With a round-ended run's turning taken as the span of its headings (LineRuns.h), the shaky river
// goes in 79 runs in place of 439. Old and new builds back to back on one core, CPU medians, the
// machine shared with other builds and swinging by a third between runs: the shaky river at 30 m
// united 2.27 / 1.92 / 1.74 / 2.01 → 1.61 / 1.44 / 1.17 / 1.05 s, apart 1.82 / 1.77 / 1.60 / 1.45 →
// 1.32 / 1.29 / 1.01 / 0.99 s (one run taken new first gave 1.51 against 1.57 united); at 500 m
// united 3.67 / 3.39 → 0.37 / 0.51 s, apart 4.13 / 3.58 → 0.39 / 0.40 s (GEOS alone 3.6 s and
// 0.28 s). The other rows' runs are the same and their areas the same to the figure; their times
// moved only as the machine did (the zigzag stream 1.36 to 2.31 s united either way, and 19.7 s of
// processor time for its whole program both ways). The areas moved at the shaky rows only, as
// fewer round ends lay a second polygonal circle on the union: 31.306669 → 31.306666 ha united and
// 35.823150 → 35.823146 apart at 30 m, 185.031768 → 185.031766 and 202.222828 → 202.222826 at
// 500 m; the river's strip alone at 30 m 155.142332 → 155.142280 ha, the union of its segments'
// rectangles, joint fans and end circles 155.142564 ha, both within the 2 mm chord. What is left at
// 30 m is GEOS: its buffer builder on the 79 jittered runs (0.8-1.1 s timed alone) and the
// snap-rounded union of their 103,640 vertices (0.45-0.6 s).
// Counted by callgrind, whose instructions the machine's load does not move, the shaky river's
// strip at 30 m, cut and united as the dialog does, is 6.16 G instructions: 5.14 G in GEOS's buffer
// builder on the 79 runs, 0.95 G in the union of their buffers, 0.03 G in the module's own code
// (perf puts the refresh's clip, area and preview at 2 % of its time). The builder's work is the
// jitter's: the river unshaken costs it 0.29 G. 57 % of it is GEOS noding each run's raw offset
// curves, whose offset segments on the inner side of every shaken joint cross tens of others; with
// 8 segments a quarter circle in place of 69 it still costs 4.44 G, so the arcs are not what costs.
// Runs of at most 128 segments cost the builder 4.88 G and the union 1.21 G; all 79 runs in one
// GEOS buffer call (as bufferLines makes it) 5.63 G, yet 3.3 s against 1.4 s back to back; bevelled
// joins 5.94 G, and the two single-sided buffers with their union 5.70 G, for the builder alone.
// Nor did building the strip from its segments' capsules, tried and left out: each segment's
// rectangle with a polygonal half circle at either end (every circle's vertices at whole
// multiples of one angle, so two capsules at a vertex lay the same chords), a capsule's side left
// out where both its ends lie deeper than the chords' sagitta in one other capsule (convex, so
// the side is no part of the outline), the rest noded by GEOS's snap-rounding union of lines on
// the grid, polygonized, its faces kept by whether their inner point lies in a capsule and
// dissolved as a coverage. Of the 19,999 capsules' 5.6 M sides the test keeps 171,780, and the
// shaky river at 30 m took 6.9 s a refresh united against 2.7 s, 31.306678 ha against 31.306666.
// With the chords two capsules share taken once, 99,451 are kept; timed inside the strip, the
// machine loaded, 0.5-0.8 s the test, 1.2-1.8 s noding the 99,451 sides into 198,073 vertices
// (0.9 s with GEOS's floating noding), 0.7-1.1 s polygonizing them into 5,780 faces, 1.1-1.6 s
// their coverage union (GEOS polygonizes again inside it), against 2.7 s for the whole refresh
// now. The noding alone, of sides not many more than the outline's 85,892 vertices, passed the
// 1 s bound. Counted by callgrind over five such strips and part of a sixth, some 6.7 G
// instructions a strip against the 6.16 G above: 2.1-2.5 G the snap-rounding union of the lines,
// 1.45 G polygonizing, 0.96 G the coverage union, 1.9 G the test (half of it walking the box tree).
// Then a run that folds back seldom was buffered as the envelope of its circles and moved sides,
// a stretch at a time (formats/SweptBuffer.h), in place of GEOS's builder, which nodes the loops
// the jitter's inner joints make. Old and new builds side by side on two cores, then on the
// cores swapped, medians of a refresh: the shaky river at 30 m united 2.53 / 3.25 -> 0.65 / 0.65 s,
// apart 3.02 / 3.20 -> 0.55 / 0.57 s; at 500 m united 0.68 / 0.96 -> 0.49 / 0.77 s, apart 0.84 /
// 0.60 -> 0.48 / 0.54 s; the 2,000-vertex river at 500 m apart 70 -> 34-36 ms; the zigzag stream
// (every segment turning back, left to GEOS) 2.8-3.6 s either way. The unshaken 20,000-vertex
// river at 30 m, united, four times in turn on one core: 531 / 608 / 631 / 622 -> 541 / 626 / 677 /
// 646 ms, 2-7 % more, for 8 % more vertices in the union (87,213 against GEOS's 80,774 in its 79
// runs; the shaky river's 101,159 against 103,640). Built alone, the 79 runs' outlines take 0.04 s
// against GEOS's 0.05-0.07 s unshaken and 2.0-2.8 s shaken. The areas move by at most 6.4 m², far
// inside the 2 mm band along some 40 km of outline: the river at 30 m 31.263292 -> 31.263344 ha
// united (35.766149 -> 35.766215 apart), the shaky river 31.306666 -> 31.306716 (35.823146 ->
// 35.823210), at 500 m 185.031766 -> 185.031756 (202.222826 -> 202.222817); the zigzag's not at all.
#include "buffers/AppDialog.h"
#include "Median.h"
#include "RealisticProperty.h"
#include "standin/StandinDesenho.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The sample's centre, as its generator places it.
constexpr double E0 = 441800.0, N0 = 7419600.0;

struct Case {
    const char* name;
    int vertices;
    double distance;
    bool zigzag;
    bool shaky = false;  // every vertex moved by up to 0.3 m either way, as a GPS track stands
};
const Case kCases[] = {
    {"river of 2,000 vertices, 30 m", 2000, 30, false},
    {"river of 20,000 vertices, 30 m", 20000, 30, false},
    {"river of 2,000 vertices, 500 m", 2000, 500, false},
    {"zigzag stream of 4,000 vertices, 30 m", 4000, 30, true},
    {"shaky river of 20,000 vertices, 30 m", 20000, 30, false, true},
    {"shaky river of 20,000 vertices, 500 m", 20000, 500, false, true},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

struct Scene {
    Standin::Desenho drawing;
    RoadBuffer::Ring perimeter;
    QVector<QPointF> springs;

    Scene()
    {
        const QString sample = QStringLiteral(VERDANTI_SOURCE_DIR "/standin/samples/fazenda-santa-helena.json");
        QString error;
        if (!drawing.load(sample, &error))
            std::fprintf(stderr, "sample: %s\n", qPrintable(error));
        for (const Standin::Entity& e : drawing.entities())
            if (e.layer == QLatin1String("Perimetro") && perimeter.isEmpty())
                perimeter = e.points;
        for (int k = 0; k < 30; ++k) {
            const double t = 2 * kPi * k / 30;
            springs << QPointF(E0 + 500 * std::cos(t), N0 + 250 + 350 * std::sin(t));
        }
    }

    AppPlan plan(const Case& c) const
    {
        AppPlan p;
        p.springs = springs;
        p.springRadius = 50;
        p.streams << (c.zigzag ? RealisticProperty::zigzag(c.vertices, {E0 - 20, N0 - 60})
                               : RealisticProperty::meander(c.vertices, {E0 - 1100, N0 - 60}));
        if (c.shaky) {
            unsigned long long state = 99;
            auto jitter = [&state] {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                return 0.6 * (double(state >> 11) * (1.0 / 9007199254740992.0)) - 0.3;
            };
            for (QPointF& q : p.streams[0])
                q += QPointF(jitter(), jitter());
        }
        return p;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// The area of each row at its own distance, in m², by "case/unite", for the summary.
std::map<std::string, double>& areas()
{
    static std::map<std::string, double> a;
    return a;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_AppDialogRefresh(benchmark::State& state)
{
    Scene& s = scene();
    if (s.perimeter.isEmpty()) {
        state.SkipWithError("no perimeter in the sample property");
        return;
    }
    const Case& c = kCases[state.range(0)];
    AppDialog dialog(&s.drawing, s.plan(c), QStringLiteral("Perimetro"), QStringLiteral("APP"));
    dialog.findChild<QCheckBox*>(QStringLiteral("appUnite"))->setChecked(state.range(1) == 1);
    auto* box = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("appDistance"));
    box->setValue(c.distance);
    const double a = c.distance, b = c.distance + 1;
    for (auto _ : state) {
        box->setValue(box->value() == a ? b : a);  // one refresh: pieces, union, clip, total, preview
        benchmark::DoNotOptimize(dialog.totalAreaM2());
    }
    state.SetLabel(std::string(c.name) + (state.range(1) == 1 ? ", united" : ", apart"));
    state.counters["polygons"] = double(dialog.appPolygons().size());
    state.counters["ha"] = dialog.totalAreaM2() / 10000.0;
    // An even number of refreshes leaves the row's own distance in the box.
    areas()[std::to_string(state.range(0)) + "/" + std::to_string(state.range(1))] = dialog.totalAreaM2();
    state.counters["peakMB"] = peakMegabytes();
    if (dialog.appPolygons().isEmpty())
        std::printf("%s: %s\n", c.name, qPrintable(dialog.findChild<QLabel*>(QStringLiteral("appInfo"))->text()));
}
BENCHMARK(BM_AppDialogRefresh)
    ->ArgNames({"case", "unite"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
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

// GEOS's own round buffer of the whole line takes minutes on the zigzag stream, whose every
// segment turns back on the last: that row is left out here.
void BM_GeosSameWork(benchmark::State& state)
{
    Scene& s = scene();
    if (s.perimeter.isEmpty()) {
        state.SkipWithError("no perimeter in the sample property");
        return;
    }
    const Case& c = kCases[state.range(0)];
    const AppPlan plan = s.plan(c);
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* perimeter = polygonOf(h, s.perimeter);
    const RoadBuffer::Ring& river = plan.streams[0];
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(river.size()), 2);
    for (int i = 0; i < river.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), river[i].x(), river[i].y());
    GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);
    // Segments per quarter circle that keep chords within 2 mm, as the module's arcs do.
    auto quadrant = [](double r) { return int(std::ceil(kPi / 2 / (2 * std::acos(1 - 0.002 / r)))); };
    double d = c.distance;
    for (auto _ : state) {
        d = d == c.distance ? c.distance + 1 : c.distance;
        std::vector<GEOSGeometry*> parts;
        parts.push_back(GEOSBuffer_r(h, line, d, quadrant(d)));
        for (const QPointF& p : plan.springs) {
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
    state.SetLabel(c.name);
    GEOSGeom_destroy_r(h, line);
    GEOSGeom_destroy_r(h, perimeter);
    GEOS_finish_r(h);
}
BENCHMARK(BM_GeosSameWork)
    ->ArgName("case")
    ->Args({0})->Args({1})->Args({2})->Args({4})->Args({5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\nmedian refresh, dialog united / apart / GEOS alone (bounds: 100 ms, 1 s, 100 ms, 2 s), and the "
                "area united / apart:\n");
    for (int k = 0; k < kCaseCount; ++k) {
        auto at = [&recorder](const std::string& key) {
            const auto it = recorder.times.find(key);
            return it == recorder.times.end() ? -1.0 : it->second;
        };
        const std::string n = std::to_string(k);
        auto ha = [&n](const char* unite) {
            const auto it = areas().find(n + "/" + unite);
            return it == areas().end() ? -1.0 : it->second / 10000.0;
        };
        std::printf("  %-40s %9.1f ms %9.1f ms %9.1f ms   %.6f / %.6f ha\n", kCases[k].name,
                    at("BM_AppDialogRefresh/case:" + n + "/unite:1"), at("BM_AppDialogRefresh/case:" + n + "/unite:0"),
                    at("BM_GeosSameWork/case:" + n), ha("1"), ha("0"));
    }
    benchmark::Shutdown();
    return 0;
}
