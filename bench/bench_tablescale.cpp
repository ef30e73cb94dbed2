// How the land-use table grows with the number of parcels, on one thread: a
// computation from scratch at 12,500, 25,000 and 50,000 parcels, and the
// recomputation after one vertex moved, through the window's cache, beside the
// first computation of the same drawing. Even random parcels first, then the
// layouts that defeat a plain grid or box sweep: everything in one corner, long
// thin strips crossing every parcel (a comb), rings nested in each other.
//
// `--dump` prints every figure of every table instead, to 17 digits, so that
// two builds can be compared to the last bit; `--dump 12500` does so at that
// size.
//
// The scan kept in order from event to event (RingArea.cpp), against the scan
// that re-sorted and swept every active side per slab: first computation,
// processor time, one thread, Release, `--one LAYOUT N`, old and new run in
// turn on one core of a loaded machine (timings vary by some 20 %):
//   spread         12,500 0.25 -> 0.27 s, 50,000 1.18 -> 1.13 s
//   spread-turned  12,500 0.22 -> 0.25 s, 50,000 0.98 -> 1.34 s
//   comb           12,500 0.59 -> 0.82 s, 25,000 1.34 -> 1.32 s, 50,000 2.99 -> 2.27 s
//   nested         12,500 0.38 -> 0.41 s, 25,000 3.18 -> 1.38 s, 50,000 17.1 -> 3.3 s
//   corner         12,500 4.15 -> 2.00 s, 25,000 17.3 -> 7.7 s, 50,000 87 -> 42 s
//   deep-nest         500 0.055 -> 0.019 s, 2,000 0.71 -> 0.067 s
// Medians of 3 of the new build (the default run): spread 0.13 / 0.29 / 0.78 s,
// spread-turned 0.15 / 0.36 / 0.99 s, comb 1.0 / 1.3 / 2.1 s, nested 0.41 /
// 1.35 / 3.6 s, corner 1.9 / 9.5 / 36.7 s, deep-nest 0.009 / 0.019 / 0.041 s.
// Listing two neighbours' crossing once took some 7-10 % more off (the same
// figures): corner 12,500 1.89 -> 1.70 s, 25,000 7.9 -> 7.0 s, nested 50,000
// 2.66 -> 2.47 s. Nested and corner still miss the bound of 6: their parcels grow denser with
// the count, so their crossings grow with its square (corner: 1.3e7 crossings
// scanned at 12,500, 5.3e7 at 25,000, the first computation and the moved one
// together), and every crossing is an event of the scan.
//
// One vertex moved with the cache, beside the first computation (50,000
// parcels; deep nest 2,000), before and after the measures of many rings were
// taken in bands kept under the rings they read, and a list that differs from
// a kept one in a few rings took that one's clusters (processor time, medians
// of 3, on a shared machine under load): spread 0.48 -> 0.26, spread turned
// 0.41 -> 0.29, corner 0.81 -> 0.030, comb 0.53 -> 0.20, nested 0.94 -> 0.047,
// deep nest 0.66 -> 0.67. What is left on the spread layouts is the work of
// every list the moved ring is in (its clusters found again, their kept
// figures looked up), not scans; in the deep nest every ring reaches nearly
// every band.
//
// With both on main, the deep nest's first computation grew with the square of
// its rings, every band reading every ring (500 / 1,000 / 2,000 parcels: 9 /
// 40 / 181 ms); measured in one scan where the rings reach four bands or more
// and a quarter of the bands on average, it takes 10 / 19 / 38 ms, as the
// ordered scan alone did, the other layouts' figures the same within the noise.
//
// A measure of rings packed 16 deep or more taken in windows, skipping those a
// covering ring holds (RingArea.cpp, Cover), against the ordered scan alone:
// first computation, processor time, `--one LAYOUT N`, old and new in turn on
// one core of a machine loaded by other builds (timings vary by some 30 %),
// two runs, 12,500 / 25,000 / 50,000 parcels:
//   corner         2.90 / 11.5 / 48.1 and 2.94 / 11.5 / 41.1 s before,
//                  0.99 / 2.02 / 4.65 and 0.91 / 1.69 / 4.33 s after:
//                  50,000 / 12,500 4.7 and 4.8 (was 16.6 and 14.0); once
//                  rings with level sides were looked at more closely, a
//                  third run: 2.52 / 9.06 / 39.4 -> 0.82 / 1.26 / 3.88 s, 4.7
//   nested         0.42 / 1.68 / 6.22 and 0.38 / 1.67 / 6.21 s before,
//                  0.44 / 1.66 / 5.78 and 0.63 / 1.46 / 5.17 s after
// Nested parcels lie 3 to 12 deep and are scanned as before, as are spread,
// spread-turned, comb and deep-nest (every run the same within the noise;
// counted by callgrind, comb takes 0.11 % more instructions at 12,500 and
// 0.62 % at 50,000, deep-nest 0.6 % at 2,000, for the question asked of each
// measure of 256 rings or more).
// `--dump 12500` and `--dump 50000` give every figure to the last bit as before
// but corner's, which move by at most 3.0e-12 and 7.0e-12 relative, on
// overlaps of 1.6 and 0.29 ha that are the difference of two measures of some
// 90 ha; by at most 7.3e-12 ha.
//
// Then an edited list's differences took the terms of the clusters the edit
// does not reach from the kept differences of the lists it took its clusters
// over from, a moved ring that still meets all it met joined its group to
// those it reaches without chaining the list again, and the overlap kept
// which rings of two features reach each other. Processor time, medians of 3
// of this program, three runs, old and new in turn on one core of a shared,
// loaded machine (50,000 parcels; deep nest 2,000): first computation, the
// cached move, cached/first:
//   spread         1,163 / 1,012 / 1,076 ms, 326 / 287 / 329 ms, 0.28 / 0.28 / 0.31
//              ->    814 / 1,011 /   899 ms, 130 / 156 / 180 ms, 0.16 / 0.15 / 0.20
//   spread-turned  1,021 / 1,334 / 1,226 ms, 208 / 257 / 272 ms, 0.20 / 0.19 / 0.22
//              ->  1,080 / 1,280 / 1,384 ms, 123 / 148 / 153 ms, 0.11 / 0.12 / 0.11
//   comb           2,018 / 2,639 / 2,029 ms, 607 / 536 / 813 ms, 0.30 / 0.20 / 0.40
//              ->  2,279 / 2,594 / 2,271 ms, 330 / 486 / 243 ms, 0.15 / 0.19 / 0.11
//   nested         5,416 / 4,623 / 4,539 ms, 797 / 914 / 640 ms, 0.15 / 0.20 / 0.14
//              ->  5,281 / 5,591 / 4,373 ms, 537 / 844 / 602 ms, 0.10 / 0.15 / 0.14
//   deep-nest         57 /    62 /    37 ms,  26 /  35 /  21 ms, 0.46 / 0.57 / 0.57
//              ->     51 /    48 /    41 ms,  29 /  25 /  20 ms, 0.56 / 0.54 / 0.49
//   corner (`--one`, one sample a run) 39.7 / 39.5 / 40.7 s, 1.35 / 1.45 / 1.50 s,
//              0.034 / 0.037 / 0.037 -> 38.6 / 38.7 / 41.6 s, 1.28 / 1.50 / 1.42 s,
//              0.033 / 0.039 / 0.034
// The comb's first computation, run alone three times more: 2,097 / 2,009 /
// 1,722 -> 1,992 / 1,922 / 1,831 ms. Instructions of the cached move
// (callgrind, one run): spread 569 -> 253 M, spread-turned 540 -> 234 M, comb
// 1,468 -> 626 M, nested 2,046 -> 1,575 M, deep nest 126 -> 122 M. The deep
// nest is where it was: each of its measures is one scan of the whole nest,
// and an edit redoes every measure that reads the edited ring.
//
// GEOS beside nested (GeosUnions): the four layers' unions have 22,214
// outline vertices at 12,500 parcels and 58,642 at 50,000, 2.6 times, in
// 0.55-0.82 s and 2.2-3.0 s. What an exact union must write grows far
// slower than the crossings the scan took, which grow with the square of the
// count: most lie under rings of the same list. Then a ring lying wholly inside
// another ring of its list was left out of the list before any measure
// (LandTableCompute.cpp). Processor time, medians of 3, three full runs of
// old and new in turn on one core of a machine loaded by other builds
// (timings vary by 30 % and more), 50,000 parcels (deep nest 2,000):
//   nested         first 5.1-5.8 -> 1.06-1.16 s; 50,000 / 12,500 10.5-14.8 -> 6.7-9.2;
//                  cached 0.50-0.71 -> 0.12-0.17 s
//   deep-nest      first 41-65 -> 1-2 ms; cached 25-41 -> 0.5-1 ms, cached/first
//                  0.61-0.63 -> 0.45-0.51: what is left is reading and hashing the
//                  drawing's rings, which both computations do
//   corner         first 3.5-5.1 -> 1.2-1.5 s, 4.2-5.5 -> 2.4-2.8; cached/first
//                  0.14-0.20 -> 0.021-0.035
//   spread         1.05-1.59 -> 1.06-1.38 s; spread-turned 1.48-1.92 -> 1.17-2.06 s;
//                  comb 2.08-2.96 -> 2.25-3.03 s: within the noise; `--one
//                  spread-turned 50000` three times in turn, 1.70-1.76 -> 1.75-1.96 s
// `--dump 12500` moves 94 of 406 lines, by at most 8.7e-13 relative (an
// overlap of 0.75 ha, the difference of two measures). Nested still misses
// the bound: the rings left are the outer ones of overlapping nests, whose
// crossings with the rings of the other lists a difference still scans.
// Then A less B was measured without the rings of A that lie each inside a
// ring of B, where they are an eighth of A or more and A or B lost a
// sixteenth of its rings as inside its own (LandTableCompute.cpp, minus):
// `--one LAYOUT N`, old and new in turn on one core of a machine shared with
// other builds, three runs each, first computation (moved with the cache):
//   nested 50,000  0.95-1.34 -> 0.80-0.96 s (0.13-0.15 -> 0.14-0.17 s);
//          12,500  0.127-0.178 -> 0.104-0.118 s; 50,000 / 12,500 by medians
//                  7.2 -> 8.2, both moving by as much in the noise
//   spread 50,000 0.89-1.09 -> 0.90-1.29 s, spread-turned 1.15-1.35 ->
//   1.17-1.54 s, comb 2.27-2.87 -> 2.47-2.73 s, corner 25,000 0.68-0.71 ->
//   0.67-0.75 s: within the noise; their lists lose too few rings to be asked.
// `--dump 12500` moves 26 of 405 lines, of corner and nested alone, by at
// most 7.8e-12 relative (an overlap, the difference of two measures).
// Then each computation grouped the drawing's polylines by layer once, and an
// edited list kept what lay inside what wherever the ring found to hold it did
// not change: the deep nest's cached move was reading every polyline of the
// drawing once per list and asking again the half of its list that the moved
// ring's box holds. Deep nest 2,000, medians of 3, old and new in turn on one
// core of a machine loaded by other builds, three runs: first 1.8 / 2.8 / 2.9
// -> 2.3 / 2.3 / 2.2 ms, cached 1.07 / 1.39 / 1.42 -> 0.52 / 0.52 / 0.55 ms,
// cached/first 0.50-0.61 -> 0.22-0.25. `--dump 2500` the same to the last bit.
// Nested still misses the bound, by its crossings (counted in the scan, the
// first computation and the moved one together): 49,036 / 303,119 / 870,853 at
// 12,500 / 25,000 / 50,000 parcels, 17.8 times from the first to the last. A
// crossing whose gaps round the two sides, before they trade places and
// after, are all counted or all not leaves the covered width as it was: 40 %
// of them at 12,500 and 80 % at 50,000, buried under other rings; the others
// grow 5.8 times. Only a measure that drew the lists' outlines
// first could leave them out; the scan must take each as an event to keep its
// sides in order.
// Then each ring was hashed as it was read (rings(), `taken`), not in a second
// pass over the list, and an edited list's unchanged rings kept their boxes:
// what an edit of the deep nest had left was reading its 50,000 rings from
// memory, three times for the edited layer. The deep nest measured from here
// at the sizes of the others (the table keeps the outermost ring of each
// layer, so its first computation no longer grows with the square). Deep nest
// 50,000, this program alone on one core, old and new in turn, ten runs:
// cached 17.9-28.8 -> 12.4-19.2 ms, cached/first 0.27-0.36 (median 0.32) ->
// 0.20-0.28 (median 0.22, nine of ten under 0.25), the first 58-105 ms
// either way as the machine's load went; the two run at
// once on neighbouring cores, twice: 0.252 / 0.227 -> 0.227 / 0.242, the
// first computations slowed the more. Every other row within the noise;
// `--dump` and `--dump 12500` the same to the last bit.
#include "landuse/LandTable.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
constexpr double kSide = 20000.0;  // the property, 20 km x 20 km

const QStringList kLayers = {QStringLiteral("Vegetação Nativa"), QStringLiteral("Reserva Legal"), QStringLiteral("APP"),
                             QStringLiteral("Área Agricultável")};

// Small deterministic generator, the same on every platform.
struct Lcg {
    std::uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }
    int below(int n) { return int(next() * n) % n; }
};

UsageTable::Ring rect(double x, double y, double w, double h)
{
    return {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h), QPointF(x, y)};
}

// A square of side s turned by a, centred on (x, y).
UsageTable::Ring turned(double x, double y, double s, double a)
{
    UsageTable::Ring r;
    for (int k = 0; k < 4; ++k) {
        const double t = a + k * 1.5707963267948966;
        r.append(QPointF(x + s * 0.7071067811865476 * std::cos(t), y + s * 0.7071067811865476 * std::sin(t)));
    }
    r.append(r.first());
    return r;
}

struct Drawing {
    UsageTable::Input input;
    void add(const QString& layer, UsageTable::Ring ring)
    {
        input.polylines.append(UsageTable::Polyline{std::move(ring), layer});
    }
};

Drawing start()
{
    Drawing d;
    d.input.layers = QStringList{QStringLiteral("Perimetro")} + kLayers;
    d.input.layersOn = d.input.layers;
    d.add(QStringLiteral("Perimetro"), rect(E0, N0, kSide, kSide));
    return d;
}

// Squares of 5 to 80 m, axis-parallel, over the whole property, dealt to the four layers.
UsageTable::Input spread(int n)
{
    Drawing d = start();
    Lcg g{7};
    for (int i = 0; i < n; ++i) {
        const double s = g.between(5, 80);
        d.add(kLayers[g.below(4)], rect(E0 + g.between(0, kSide - s), N0 + g.between(0, kSide - s), s, s));
    }
    return d.input;
}

// The same squares turned at random: every side slanted.
UsageTable::Input spreadTurned(int n)
{
    Drawing d = start();
    Lcg g{11};
    for (int i = 0; i < n; ++i) {
        const double s = g.between(5, 80);
        d.add(kLayers[g.below(4)], turned(E0 + g.between(60, kSide - 60), N0 + g.between(60, kSide - 60), s,
                                          g.between(0, 1.5)));
    }
    return d.input;
}

// Everything packed into a 1 km corner: every parcel overlaps dozens of others.
UsageTable::Input corner(int n)
{
    Drawing d = start();
    Lcg g{13};
    for (int i = 0; i < n; ++i) {
        const double s = g.between(5, 80);
        d.add(kLayers[g.below(4)], turned(E0 + g.between(60, 1000), N0 + g.between(60, 1000), s, g.between(0, 1.5)));
    }
    return d.input;
}

// Strips 4 m wide across the whole property, one every 100 m, both ways, on two
// layers, over the random squares: one cluster that every parcel reaches.
UsageTable::Input comb(int n)
{
    Drawing d = start();
    Lcg g{17};
    for (int k = 0; k < 200; ++k) {
        const double at = 50 + k * 100.0 + g.between(-10, 10);
        d.add(kLayers[2], rect(E0 + at, N0 + 10, 4, kSide - 20));
        d.add(kLayers[3], rect(E0 + 10, N0 + at, kSide - 20, 4));
    }
    for (int i = 0; i < n - 400; ++i) {
        const double s = g.between(5, 80);
        d.add(kLayers[g.below(2)], turned(E0 + g.between(60, kSide - 60), N0 + g.between(60, kSide - 60), s,
                                          g.between(0, 1.5)));
    }
    return d.input;
}

// Nests of ten squares, each inside the next and all turned alike, over the
// whole property: every box of a nest holds the boxes of the squares inside it.
UsageTable::Input nested(int n)
{
    Drawing d = start();
    Lcg g{19};
    for (int i = 0; i + 10 <= n; i += 10) {
        const double x = E0 + g.between(300, kSide - 300), y = N0 + g.between(300, kSide - 300);
        const double a = g.between(0, 1.5);
        for (int k = 0; k < 10; ++k)
            d.add(kLayers[(i / 10 + k) % 4], turned(x, y, 20 + 40 * k, a));
    }
    return d.input;
}

// One nest of n squares: every scan line crosses them all, which no index can
// spare a scan line. The table keeps the outermost of each layer alone, so the
// first computation is little more than reading the rings, and an edit's
// reading of them again is measured against that.
UsageTable::Input deepNest(int n)
{
    Drawing d = start();
    for (int i = 0; i < n; ++i)
        d.add(kLayers[i % 4], turned(E0 + kSide / 2, N0 + kSide / 2, 100 + 19000.0 * i / n, 0.3));
    return d.input;
}

// The default table with the reserve, the APP and one other feature drawn.
LandTable::Config config()
{
    return LandTable::Config();
}

// The input with one vertex of the middle parcel moved by 1 cm, closing copy too.
UsageTable::Input moved(UsageTable::Input in)
{
    UsageTable::Polyline& p = in.polylines[in.polylines.size() / 2];
    p.points[1] += QPointF(0.01, 0.01);
    return in;
}

struct Layout {
    const char* name;
    UsageTable::Input (*make)(int);
    int sizes[3];
    bool geos;  // the layers' unions by GEOS measured beside ours
};

const Layout kLayouts[] = {{"spread", spread, {12500, 25000, 50000}, false},
                           {"spread-turned", spreadTurned, {12500, 25000, 50000}, false},
                           {"corner", corner, {12500, 25000, 50000}, false},
                           {"comb", comb, {12500, 25000, 50000}, false},
                           {"nested", nested, {12500, 25000, 50000}, true},
                           {"deep-nest", deepNest, {12500, 25000, 50000}, false}};

void BM_FromScratch(benchmark::State& state, const Layout* layout)
{
    const UsageTable::Input in = layout->make(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LandTable::compute(in, config()));
}

// One vertex moved between calls, back and forth, with the window's cache.
void BM_AfterVertexMove(benchmark::State& state, const Layout* layout)
{
    const UsageTable::Input a = layout->make(int(state.range(0)));
    const UsageTable::Input b = moved(a);
    LandTable::Cache cache;
    benchmark::DoNotOptimize(LandTable::compute(a, config(), &cache));
    const LandTable::Cache::Counts first = cache.counts();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(LandTable::compute(flip ? b : a, config(), &cache));
    }
    // What one recomputation prepared and scanned again, beside the first computation.
    const LandTable::Cache::Counts after = cache.counts();
    const double runs = double(state.iterations());
    state.counters["scans"] = double(after.measures - first.measures) / runs;
    state.counters["firstScans"] = double(first.measures);
    state.counters["sets"] = double(after.sets - first.sets) / runs;
    state.counters["firstSets"] = double(first.sets);
}

// What the field's reference library makes of the same rings: GEOS unites each
// of the four layers (GEOSUnaryUnion on that layer's polygons) and counts the
// vertices of the union's outlines, holes too. Even an output-sensitive exact
// method must write those outlines, so their growth bounds ours from below.
struct GeosUnions {
    double vertices = 0;
    double seconds = 0;
};

GeosUnions geosUnions(const UsageTable::Input& in)
{
    GeosUnions out;
    GEOSContextHandle_t h = GEOS_init_r();
    for (const QString& layer : kLayers) {
        std::vector<GEOSGeometry*> polys;
        for (const UsageTable::Polyline& p : in.polylines) {
            if (p.layer != layer)
                continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(p.points.size()), 2);
            for (int i = 0; i < p.points.size(); ++i)
                GEOSCoordSeq_setXY_r(h, seq, unsigned(i), p.points[i].x(), p.points[i].y());
            polys.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
        }
        GEOSGeometry* all =
            GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, polys.data(), unsigned(polys.size()));
        const std::clock_t t0 = std::clock();
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        out.seconds += double(std::clock() - t0) / CLOCKS_PER_SEC;
        out.vertices += u ? double(GEOSGetNumCoordinates_r(h, u)) : 0.0;
        GEOSGeom_destroy_r(h, u);
        GEOSGeom_destroy_r(h, all);
    }
    GEOS_finish_r(h);
    return out;
}

void BM_GeosUnions(benchmark::State& state, const Layout* layout)
{
    const UsageTable::Input in = layout->make(int(state.range(0)));
    GeosUnions u;
    for (auto _ : state)
        u = geosUnions(in);
    state.counters["vertices"] = u.vertices;
}

// The median processor time of each benchmark: the machine is shared, and the
// wall clock counts the time other programs took.
class CpuMedians : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> vertices;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                const std::string name = r.run_name.function_name + "/" + r.run_name.args;
                times[name] = r.GetAdjustedCPUTime();
                const auto v = r.counters.find("vertices");
                if (v != r.counters.end())
                    vertices[name] = v->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void dumpResult(const char* what, const LandTable::Result& r)
{
    std::printf("== %s\n", what);
    for (const LandTable::Line& l : r.lines)
        std::printf("line %d|%s|%s|%s|%.17g|%.17g|%d|%d|%s\n", l.kind, qPrintable(l.label), qPrintable(l.key),
                    qPrintable(l.section), l.areaHa, l.percent, int(l.automatic), int(l.overridden),
                    qPrintable(l.layers.join(QLatin1Char(';'))));
    std::printf("drawing %.17g real %.17g base %.17g diff %.17g classified %.17g residual %.17g remaining %.17g\n",
                r.drawingHa, r.realHa, r.baseHa, r.diffHa, r.classifiedHa, r.residualHa, r.remainingHa);
    for (const LandTable::Overlap& o : r.overlaps)
        std::printf("overlap %s|%s|%s|%s|%.17g\n", qPrintable(o.nameA), qPrintable(o.nameB),
                    qPrintable(o.layersA.join(QLatin1Char(';'))), qPrintable(o.layersB.join(QLatin1Char(';'))),
                    o.areaHa);
    std::printf("open %d unmeasurable %d byRule %d\n", r.openPolylines, r.unmeasurablePolylines, int(r.rlByRule));
}

// At a fifth and a 25th of each layout's smallest size, or at `at` parcels
// for the layouts measured at 12,500 (the others in proportion).
int dump(int at)
{
    for (const Layout& l : kLayouts) {
        const std::vector<int> sizes = at > 0 ? std::vector<int>{int(std::lround(double(at) * l.sizes[0] / 12500))}
                                              : std::vector<int>{l.sizes[0] / 25, l.sizes[0] / 5};
        for (int n : sizes) {
            const UsageTable::Input in = l.make(n);
            const std::string name = std::string(l.name) + "/" + std::to_string(n);
            dumpResult(name.c_str(), LandTable::compute(in, config()));
            LandTable::Config byRule = config();
            byRule.rlLayer = QStringLiteral("nothing");
            byRule.appAutoSplit = false;
            dumpResult((name + " by rule").c_str(), LandTable::compute(in, byRule));
            LandTable::Cache cache;
            LandTable::compute(in, config(), &cache);
            dumpResult((name + " moved, cached").c_str(), LandTable::compute(moved(in), config(), &cache));
        }
    }
    return 0;
}

// One computation of one layout at one size, then the recomputation after the
// vertex move, for a profiler: `--one corner 5000`.
int one(const char* layout, int n)
{
    for (const Layout& l : kLayouts) {
        if (std::strcmp(l.name, layout) != 0)
            continue;
        const UsageTable::Input in = l.make(n);
        const UsageTable::Input b = moved(in);
        LandTable::Cache cache;
        const std::clock_t t0 = std::clock();
        LandTable::compute(in, config(), &cache);
        const std::clock_t t1 = std::clock();
        LandTable::compute(b, config(), &cache);
        const std::clock_t t2 = std::clock();
        std::printf("%s %d: first %.3f s, moved with the cache %.3f s\n", layout, n, double(t1 - t0) / CLOCKS_PER_SEC,
                    double(t2 - t1) / CLOCKS_PER_SEC);
        if (l.geos) {
            const GeosUnions u = geosUnions(in);
            std::printf("%s %d: GEOS unions of the four layers %.3f s, %.0f vertices\n", layout, n, u.seconds,
                        u.vertices);
        }
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--dump") == 0)
        return dump(argc > 2 ? std::atoi(argv[2]) : 0);
    if (argc > 3 && std::strcmp(argv[1], "--one") == 0)
        return one(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    // One timing per repetition, three repetitions, the median kept.
    const auto add = [](const char* what, void (*run)(benchmark::State&, const Layout*), const Layout& l, int n) {
        benchmark::RegisterBenchmark((std::string(what) + "/" + l.name).c_str(), run, &l)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    };
    for (const Layout& l : kLayouts) {
        for (int n : l.sizes) {
            add("FromScratch", BM_FromScratch, l, n);
            add("AfterVertexMove", BM_AfterVertexMove, l, n);
            if (l.geos)
                add("GeosUnions", BM_GeosUnions, l, n);
        }
    }
    CpuMedians recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    for (const Layout& l : kLayouts) {
        auto t = [&](const char* what, int n) {
            const auto it = recorder.times.find(std::string(what) + "/" + l.name + "/" + std::to_string(n));
            return it == recorder.times.end() ? -1.0 : it->second;
        };
        const int* n = l.sizes;
        const double s0 = t("FromScratch", n[0]), s1 = t("FromScratch", n[1]), s2 = t("FromScratch", n[2]);
        const double m2 = t("AfterVertexMove", n[2]);
        if (s0 <= 0 || s2 <= 0)
            continue;
        std::printf("%s, one thread, processor time, medians of 3: from scratch %d parcels %.1f ms, %d %.1f ms, %d %.1f ms; "
                    "%d/%d %.1f (bound 6); one vertex moved at %d with the cache %.2f ms, "
                    "cached/first %.3f (bound 0.25)\n",
                    l.name, n[0], s0, n[1], s1, n[2], s2, n[2], n[0], s2 / s0, n[2], m2, m2 / s2);
        const double g0 = t("GeosUnions", n[0]), g2 = t("GeosUnions", n[2]);
        const auto v = [&](int at) {
            const auto it = recorder.vertices.find(std::string("GeosUnions/") + l.name + "/" + std::to_string(at));
            return it == recorder.vertices.end() ? -1.0 : it->second;
        };
        if (g0 > 0 && g2 > 0)
            std::printf("%s, GEOS unions of the four layers beside it: %d parcels %.0f ms, %.0f outline vertices; "
                        "%d %.0f ms, %.0f vertices; %d/%d time %.1f, vertices %.1f\n",
                        l.name, n[0], g0, v(n[0]), n[2], g2, v(n[2]), n[2], n[0], g2 / g0, v(n[2]) / v(n[0]));
    }
    return 0;
}
