// The consolidated area of the realistic 20,000-vertex property: the perimeter minus native
// vegetation, APP strips and water bodies, and minus the strips of its roads (8 m) and fences
// (2 m). Our whole calcular (booleans through Geometria, then cleaning, nesting, threshold and
// sorting) against GEOS doing the same union, flat-ended buffers and difference directly on the
// same rings, each side starting from the drawing's point lists. Then a dense zigzag watercourse
// (1 cm steps, 3 m teeth, a 2 m strip) of growing length, where the time of the lines' strips
// must grow near-linearly with the vertices; and 12,500 and 50,000 small closed rings taken away
// from a 10 km square, which leave as many holes to nest. Every figure is the median of several repetitions:
// one run of each moved a ratio from 0.96 to 1.44.
// Measured medians, one thread, Release: 50,000 small rings taken away 23.3 s before the union
// grouped its pieces and the difference went piece by piece, 0.56 s after (GEOS alone 7.4 s),
// the same areas to 1.7e-10 of GEOS's; the realistic property 69,226,788.4208 m² before and after.
#include "consolidated/Consolidada.h"
#include "GpsTrack.h"
#include "Median.h"
#include "RealisticProperty.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entrada {
    QVector<Consolidada::Ring> perimetro;
    QVector<Consolidada::Ring> tirar;
    QVector<Consolidada::Linha> linhas;
};

const Entrada& entrada()
{
    static const Entrada e = [] {
        Entrada out;
        const UsageTable::Input in = RealisticProperty::make();
        const QStringList tirar = {QStringLiteral("Vegetação Nativa"), QStringLiteral("APP"),
                                   QStringLiteral("Corpos D\u2019Água")};
        const QMap<QString, double> larguras = {{QStringLiteral("Estradas"), 8.0}, {QStringLiteral("Cercas"), 2.0}};
        for (const UsageTable::Polyline& p : in.polylines) {
            const bool fechado = Consolidada::fechado(p.points);
            if (p.layer == QLatin1String("Perimetro") && fechado)
                out.perimetro << p.points;
            else if (tirar.contains(p.layer) && fechado)
                out.tirar << p.points;
            else if (larguras.contains(p.layer) && !fechado)
                out.linhas << Consolidada::Linha{p.points, larguras.value(p.layer)};
        }
        return out;
    }();
    return e;
}

GEOSGeometry* poligono(GEOSContextHandle_t h, const Consolidada::Ring& r)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
    for (int i = 0; i < r.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

GEOSGeometry* linha(GEOSContextHandle_t h, const Consolidada::Ring& r)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, unsigned(r.size()), 2);
    for (int i = 0; i < r.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, unsigned(i), r[i].x(), r[i].y());
    return GEOSGeom_createLineString_r(h, seq);
}

GEOSGeometry* uniao(GEOSContextHandle_t h, std::vector<GEOSGeometry*> parts)
{
    GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
    GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
    GEOSGeom_destroy_r(h, all);
    return u;
}

// Union of the perimeter, union of the rings with the strips, difference; its area.
double geosArea(GEOSContextHandle_t h, const Entrada& e)
{
    std::vector<GEOSGeometry*> a, b;
    for (const Consolidada::Ring& r : e.perimetro)
        a.push_back(poligono(h, r));
    for (const Consolidada::Ring& r : e.tirar)
        b.push_back(poligono(h, r));
    for (const Consolidada::Linha& l : e.linhas) {
        GEOSGeometry* g = linha(h, l.pontos);
        b.push_back(GEOSBufferWithStyle_r(h, g, l.largura / 2, 8, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_ROUND, 5));
        GEOSGeom_destroy_r(h, g);
    }
    GEOSGeometry* ua = uniao(h, a);
    GEOSGeometry* ub = uniao(h, b);
    GEOSGeometry* d = GEOSDifference_r(h, ua, ub);
    double area = 0;
    GEOSArea_r(h, d, &area);
    GEOSGeom_destroy_r(h, d);
    GEOSGeom_destroy_r(h, ub);
    GEOSGeom_destroy_r(h, ua);
    return area;
}

double nossaArea(const Entrada& e, int* pedacos = nullptr)
{
    const QVector<Consolidada::Pedaco> p = Consolidada::calcular(e.perimetro, e.tirar, e.linhas, 0);
    double total = 0;
    for (const Consolidada::Pedaco& x : p)
        total += x.area;
    if (pedacos)
        *pedacos = p.size();
    return total;
}

// A line of `n` vertices 1 cm apart along E, alternating between N0 and N0 + 3 m, inside a
// 300 m square at UTM magnitudes.
Entrada zigzag(int n)
{
    constexpr double E0 = 500000, N0 = 7400000;
    Entrada e;
    e.perimetro << Consolidada::Ring{{E0 - 100, N0 - 100}, {E0 + 200, N0 - 100}, {E0 + 200, N0 + 100},
                                     {E0 - 100, N0 + 100}, {E0 - 100, N0 - 100}};
    Consolidada::Ring linha;
    for (int i = 0; i < n; ++i)
        linha << QPointF(E0 + i * 0.01, N0 + (i % 2) * 3.0);
    e.linhas << Consolidada::Linha{linha, 2.0};
    return e;
}

// `n` polylines on a 10 km square property: a square of 2 to 12 m every so often over it,
// closed (trees, ponds, buildings taken away), a pseudo-random but fixed spread.
Entrada scattered(int n)
{
    constexpr double E0 = 500000, N0 = 7400000;
    Entrada e;
    e.perimetro << Consolidada::Ring{{E0, N0}, {E0 + 10000, N0}, {E0 + 10000, N0 + 10000}, {E0, N0 + 10000}, {E0, N0}};
    unsigned long long state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    };
    for (int i = 0; i < n; ++i) {
        const double x = E0 + 20 + 9960 * next(), y = N0 + 20 + 9960 * next(), s = 2 + 10 * next();
        e.tirar << Consolidada::Ring{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
    }
    return e;
}

// A hand-held GPS track of `n` fixes along an 8 m road on a 20 km square property: nearly every
// stretch of it has a fix thrown back past a short step, where the strip is the union of its
// pieces rather than GEOS's outline.
Entrada track(int n)
{
    constexpr double E0 = 500000, N0 = 7400000;
    Entrada e;
    e.perimetro << Consolidada::Ring{{E0 - 10000, N0 - 10000}, {E0 + 10000, N0 - 10000}, {E0 + 10000, N0 + 10000},
                                     {E0 - 10000, N0 + 10000}, {E0 - 10000, N0 - 10000}};
    e.linhas << Consolidada::Linha{gpsTrack(QPointF(E0, N0), n, 565), 8.0};
    return e;
}

// Ours, or GEOS doing the same, on the input `make` builds at the benchmark's argument.
void oursOn(benchmark::State& state, Entrada (*make)(int))
{
    const Entrada e = make(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nossaArea(e));
}

void geosOn(benchmark::State& state, Entrada (*make)(int))
{
    const Entrada e = make(int(state.range(0)));
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state)
        benchmark::DoNotOptimize(geosArea(h, e));
    GEOS_finish_r(h);
}

void ours(benchmark::State& state)
{
    const Entrada& e = entrada();
    for (auto _ : state)
        benchmark::DoNotOptimize(nossaArea(e));
}

void geos(benchmark::State& state)
{
    const Entrada& e = entrada();
    GEOSContextHandle_t h = GEOS_init_r();
    for (auto _ : state)
        benchmark::DoNotOptimize(geosArea(h, e));
    GEOS_finish_r(h);
}

}  // namespace

BENCHMARK(ours)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(geos)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(oursOn, scattered, scattered)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(geosOn, scattered, scattered)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(oursOn, track, track)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(geosOn, track, track)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(oursOn, zigzag, zigzag)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Entrada& e = entrada();
    int vertices = 0;
    for (const Consolidada::Ring& r : e.perimetro)
        vertices += r.size();
    GEOSContextHandle_t h = GEOS_init_r();
    const double g = geosArea(h, e);
    GEOS_finish_r(h);
    int pedacos = 0;
    const double o = nossaArea(e, &pedacos);
    std::printf("perimeter %d vertices, %d rings taken away, %d lines\n", vertices, int(e.tirar.size()),
                int(e.linhas.size()));
    std::printf("ours %.4f m2 in %d pieces, GEOS %.4f m2 (relative difference %.2e)\n", o, pedacos, g,
                (o - g) / g);
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto ot = recorder.times.find("ours");
    const auto gt = recorder.times.find("geos");
    if (ot != recorder.times.end() && gt != recorder.times.end())
        std::printf("\nour time / GEOS time, medians: %.2fx (target at most 1.5x)\n", ot->second / gt->second);
    for (int n : {12500, 50000}) {
        const Entrada s = scattered(n);
        GEOSContextHandle_t hs = GEOS_init_r();
        const double gs = geosArea(hs, s);
        GEOS_finish_r(hs);
        const double os = nossaArea(s);
        std::printf("%d small rings taken away: ours %.4f m2, GEOS %.4f m2 (relative difference %.2e)\n", n, os, gs,
                    (os - gs) / gs);
    }
    for (const char* n : {"12500", "50000"}) {
        const auto o = recorder.times.find(std::string("oursOn/scattered/") + n);
        const auto g = recorder.times.find(std::string("geosOn/scattered/") + n);
        if (o != recorder.times.end() && g != recorder.times.end())
            std::printf("%s small rings taken away, medians: ours %.1f ms, GEOS %.1f ms%s\n", n, o->second, g->second,
                        std::string(n) == "50000" ? " (bound: 3 s)" : "");
    }
    for (const int n : {5000, 20000}) {
        const Entrada t = track(n);
        GEOSContextHandle_t ht = GEOS_init_r();
        const double gt = geosArea(ht, t);
        GEOS_finish_r(ht);
        const double ot = nossaArea(t);
        const auto o = recorder.times.find("oursOn/track/" + std::to_string(n));
        const auto g = recorder.times.find("geosOn/track/" + std::to_string(n));
        if (o != recorder.times.end() && g != recorder.times.end())
            std::printf("GPS track of %d fixes, 8 m road: ours %.4f m2 in %.1f ms, GEOS's flat buffer %.4f m2 in %.1f ms "
                        "(medians)\n", n, ot, o->second, gt, g->second);
    }
    const auto z1 = recorder.times.find("oursOn/zigzag/1000");
    for (const char* n : {"2000", "4000", "8000"}) {
        const auto z = recorder.times.find(std::string("oursOn/zigzag/") + n);
        if (z1 != recorder.times.end() && z != recorder.times.end())
            std::printf("zigzag line of %s vertices / of 1000, medians: %.2fx%s\n", n, z->second / z1->second,
                        std::string(n) == "8000" ? " (target at most 10x)" : "");
    }
    benchmark::Shutdown();
    return 0;
}
