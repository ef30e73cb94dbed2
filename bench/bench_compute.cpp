// The land-use table of the realistic property on one thread: computed from
// scratch beside GEOS measuring the same figures from scratch (unions,
// differences, intersections and areas of the same polygons), and recomputed
// after a rule edit with the window's cache beside the same computation from
// scratch. Each comparison sets like beside like.
#include "landuse/LandTable.h"
#include "Median.h"
#include "RealisticProperty.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Built on the first call and kept for the whole run. The check in main makes that call before any
// benchmark starts, so generating the property is in no measured time.
const UsageTable::Input& property()
{
    static const UsageTable::Input in = RealisticProperty::make();
    return in;
}

// Owns one GEOS context. Geometries made through it belong to the caller and have to be destroyed
// before this object goes out of scope, because the destructor ends the context they were made
// with.
struct Geos {
    GEOSContextHandle_t h = GEOS_init_r();
    ~Geos() { GEOS_finish_r(h); }
    // Returns the union of the closed polylines on the named layers, as a new geometry the caller
    // must destroy. A layer that is switched off contributes nothing even when it is named.
    GEOSGeometry* layers(const UsageTable::Input& in, const QStringList& names)
    {
        std::vector<GEOSGeometry*> parts;
        for (const UsageTable::Polyline& p : in.polylines) {
            // A linear ring repeats its first point at the end, so the smallest one, a triangle,
            // has four points: A, B, C, A. Open or shorter polylines are left out before GEOS sees
            // them.
            if (!names.contains(p.layer) || !in.layersOn.contains(p.layer) || p.points.size() < 4 ||
                p.points.first() != p.points.last())
                continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(p.points.size()), 2);
            for (int i = 0; i < p.points.size(); ++i)
                GEOSCoordSeq_setXY_r(h, seq, unsigned(i), p.points[i].x(), p.points[i].y());
            // The ring takes over the sequence and the polygon takes over the ring, so the polygon
            // is the only thing left to free.
            parts.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
        }
        // The collection takes over the polygons, though not the array of pointers, so destroying
        // it below also frees every part. The union is a separate geometry and outlives it.
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return u;
    }
    // Frees the geometry by default, so the result of an operation can be measured in a nested
    // call without leaking. Pass false for a geometry that is still needed afterwards.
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
// six other features, overlaps, remaining area) measured with GEOS, in hectares,
// each under the name of the row or figure of our result that holds it.
std::vector<std::pair<QString, double>> geosTable(const UsageTable::Input& in, const LandTable::Config& c)
{
    // The order of the entries matters: sameFigures pairs them by position with those of ourTable,
    // so a figure added or moved here needs the same change there.
    Geos g;
    std::vector<std::pair<QString, double>> out;
    auto put = [&out](const QString& name, double m2) { out.emplace_back(name, m2 / 10000.0); };
    GEOSGeometry* P = g.layers(in, {c.perimeterLayer});
    GEOSGeometry* V = g.layers(in, {c.vnLayer});
    GEOSGeometry* L = g.layers(in, {c.rlLayer});
    GEOSGeometry* A = g.layers(in, c.appLayers);
    // Reserve and APP together. The rows outside, the overlaps and the remaining area all have
    // this union taken away.
    GEOSGeometry* R = GEOSUnion_r(g.h, L, A);
    put(QStringLiteral("drawing"), g.area(P, false));
    put(QStringLiteral("app.total"), g.area(A, false));
    put(QStringLiteral("rl.desenhada"), g.area(L, false));
    put(QStringLiteral("app.sem"), g.area(GEOSDifference_r(g.h, A, V)));
    put(QStringLiteral("app in reserve"), g.area(GEOSIntersection_r(g.h, L, A)));
    put(QStringLiteral("out.vn"), g.area(GEOSDifference_r(g.h, V, R)));
    // Runs parallel to names, with vegetation at index 0. V is freed under its own name at the
    // end, so the loop that frees the features starts at 1.
    std::vector<GEOSGeometry*> feats = {V};
    QStringList names = {QStringLiteral("Vegetação Nativa")};
    for (const LandTable::OtherRow& o : c.others) {
        feats.push_back(g.layers(in, o.layers));
        names << o.name;
        put(QStringLiteral("out.") + UsageTable::normalize(o.name), g.area(GEOSDifference_r(g.h, feats.back(), R)));
    }
    for (size_t i = 0; i < feats.size(); ++i) {
        for (size_t j = i + 1; j < feats.size(); ++j) {
            // GEOS operations leave their inputs alive, so the intersection needs a name in order
            // to be freed after the difference is taken.
            GEOSGeometry* both = GEOSIntersection_r(g.h, feats[i], feats[j]);
            const double x = g.area(GEOSDifference_r(g.h, both, R));
            GEOSGeom_destroy_r(g.h, both);
            // The table lists an overlap from 1 m² on.
            if (x > 1.0)
                put(QStringLiteral("overlap ") + names[int(i)] + QStringLiteral(" | ") + names[int(j)], x);
        }
    }
    GEOSGeometry* covered = GEOSUnion_r(g.h, R, V);
    // Each step makes a new union and frees the one before. It starts at 1 because vegetation is
    // already in the first union.
    for (size_t i = 1; i < feats.size(); ++i) {
        GEOSGeometry* u = GEOSUnion_r(g.h, covered, feats[i]);
        GEOSGeom_destroy_r(g.h, covered);
        covered = u;
    }
    put(QStringLiteral("remaining"), g.area(GEOSDifference_r(g.h, P, covered)));
    for (size_t i = 1; i < feats.size(); ++i)
        GEOSGeom_destroy_r(g.h, feats[i]);
    for (GEOSGeometry* x : {P, V, L, A, R, covered})
        GEOSGeom_destroy_r(g.h, x);
    return out;
}

// The same figures read from our table.
std::vector<std::pair<QString, double>> ourTable(const LandTable::Result& r, const LandTable::Config& c)
{
    // A row that is absent gives -1, which no measured area can equal, so it shows up as a
    // difference instead of passing for an empty row.
    auto line = [&r](const QString& key) {
        for (const LandTable::Line& l : r.lines) {
            if (l.key == key)
                return l.areaHa;
        }
        return -1.0;
    };
    std::vector<std::pair<QString, double>> out;
    out.emplace_back(QStringLiteral("drawing"), r.drawingHa);
    for (const char* key : {"app.total", "rl.desenhada", "app.sem"})
        out.emplace_back(QLatin1String(key), line(QLatin1String(key)));
    // Sum of the rows outside reserve and APP, used to solve the equation below for the APP inside
    // the reserve. With 50 ha in these rows, 20 ha of reserve, 10 ha of APP and 77 ha classified,
    // 50 + 20 + 10 - 77 leaves 3 ha.
    double sigma = line(QStringLiteral("out.vn"));
    for (const LandTable::OtherRow& o : c.others)
        sigma += line(QStringLiteral("out.") + UsageTable::normalize(o.name));
    // classified = others + reserve + APP - APP inside the reserve
    out.emplace_back(QStringLiteral("app in reserve"),
                     sigma + line(QStringLiteral("rl.desenhada")) + line(QStringLiteral("app.total")) - r.classifiedHa);
    out.emplace_back(QStringLiteral("out.vn"), line(QStringLiteral("out.vn")));
    for (const LandTable::OtherRow& o : c.others) {
        const QString key = QStringLiteral("out.") + UsageTable::normalize(o.name);
        out.emplace_back(key, line(key));
    }
    // Overlaps are matched by position and by both names, so they must come in the order of the
    // GEOS pairs: vegetation first, then the other features as configured.
    for (const LandTable::Overlap& o : r.overlaps)
        out.emplace_back(QStringLiteral("overlap ") + o.nameA + QStringLiteral(" | ") + o.nameB, o.areaHa);
    out.emplace_back(QStringLiteral("remaining"), r.remainingHa);
    return out;
}

// Both sides timed on the same figures: none may differ beyond rounding.
bool sameFigures(const LandTable::Config& config)
{
    const auto ours = ourTable(LandTable::compute(property(), config), config);
    const auto geos = geosTable(property(), config);
    bool same = ours.size() == geos.size();
    if (!same)
        std::printf("figures: ours %zu, GEOS %zu\n", ours.size(), geos.size());
    // Stops at the shorter list, so when the counts differ the common part is still compared and
    // its differences printed.
    for (size_t i = 0; i < std::min(ours.size(), geos.size()); ++i) {
        // The tolerance is 1e-6 ha, or 0.01 m², plus a billionth of the figure. For 5,000 ha that
        // makes 6e-6 ha, or 0.06 m².
        const bool ok = ours[i].first == geos[i].first &&
                        std::abs(ours[i].second - geos[i].second) <= 1e-6 + 1e-9 * std::abs(geos[i].second);
        if (!ok)
            std::printf("figure %s = %.9f ha, GEOS %s = %.9f ha\n", qPrintable(ours[i].first), ours[i].second,
                        qPrintable(geos[i].first), geos[i].second);
        // Keeps going after a mismatch, so one run prints all the figures that differ.
        same = same && ok;
    }
    std::printf("%zu figures of the table %s GEOS's\n", ours.size(), same ? "equal" : "DIFFER FROM");
    return same;
}

// The window's first computation on a drawing: nothing prepared yet.
void BM_ComputeFromScratch(benchmark::State& state)
{
    const LandTable::Config config;
    for (auto _ : state)
        benchmark::DoNotOptimize(LandTable::compute(property(), config));
}

// A recomputation after a rule edit, through the cache the window keeps: the
// percentage switches between calls.
void BM_ComputeAfterRuleEdit(benchmark::State& state)
{
    LandTable::Config a;
    LandTable::Config b;
    b.rlPercent = 35;
    LandTable::Cache cache;
    // Fills the cache before the timed loop, so the first full computation is not counted as a
    // recomputation.
    benchmark::DoNotOptimize(LandTable::compute(property(), a, &cache));
    bool flip = false;
    for (auto _ : state) {
        // The first timed call uses b, after the filling call used a, and they alternate from
        // there. No call repeats the settings of the one before it.
        flip = !flip;
        benchmark::DoNotOptimize(LandTable::compute(property(), flip ? b : a, &cache));
    }
}

// Each pass creates its own context, builds the polygons from the point lists and frees
// everything, so nothing prepared is carried from one pass to the next.
void BM_GeosSameFigures(benchmark::State& state)
{
    const LandTable::Config config;
    for (auto _ : state)
        benchmark::DoNotOptimize(geosTable(property(), config));
}

}  // namespace

// The printed summary says "medians of 7", so the repetitions here and in the next two lines must
// change together with that text.
BENCHMARK(BM_ComputeFromScratch)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ComputeAfterRuleEdit)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_GeosSameFigures)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Runs before any timing and ends the program with 1 on a mismatch, since times for different
    // figures would not be comparable.
    if (!sameFigures(LandTable::Config()))
        return 1;
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    // The keys are the names of the registered functions, so renaming a benchmark means changing
    // its key here. One left out by a filter has no time above zero, and the lines that need it
    // are not printed.
    const double scratch = recorder.times["BM_ComputeFromScratch"];
    const double again = recorder.times["BM_ComputeAfterRuleEdit"];
    const double geos = recorder.times["BM_GeosSameFigures"];
    if (scratch > 0 && geos > 0)
        std::printf("realistic property, one thread, medians of 7: from scratch, ours %.1f ms (bound 150 ms), "
                    "GEOS %.1f ms for the same figures; GEOS/ours %.2f\n",
                    scratch, geos, geos / scratch);
    if (scratch > 0 && again > 0)
        std::printf("after a rule edit: ours with the cache %.2f ms (bound 30 ms), ours from scratch %.1f ms; "
                    "from scratch/cached %.0f\n",
                    again, scratch, scratch / again);
    return 0;
}
