// The Bioma do Imóvel window's refresh on the synthetic national map of
// bench_bioma (zipped, deflated): the first refresh of a window, which reads and
// inflates the map, beside a later refresh of the same window on the unchanged
// file, which walks the kept bytes again. The ratio of the two is printed.
//
// The map is the one bench_bioma generates and keeps under the temporary
// folder ("verdanti_bench_bioma/<vertices>/Biomas_250mil.zip"); when it is not
// there yet, bench_bioma (beside this program) is run once to write it. Sizes
// in vertices from VERDANTI_BIOMA_TAMANHOS (default 200000; the closing
// figures use 2000000).
#include <benchmark/benchmark.h>

#include "biome/BiomaDialog.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "standin/DrawingBuilder.h"
#include "standin/Utm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <cstdio>
#include <map>
#include <memory>

namespace {

QString mapaZip(int64_t vertices)
{
    const QString zip =
        QDir::temp().filePath(QStringLiteral("verdanti_bench_bioma/%1/Biomas_250mil.zip").arg(vertices));
    if (!QFile::exists(zip)) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VERDANTI_BIOMA_TAMANHOS"), QString::number(vertices));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bioma"),
                {QStringLiteral("--benchmark_filter=ours_zip")});
        p.waitForFinished(-1);
    }
    return QFile::exists(zip) ? zip : QString();
}

// A 400 ha square on the Cerrado near Brasília, zone 23, with the map stored as the window's file.
struct Bancada {
    Standin::SettingsFolder settings;
    Standin::Host host;

    explicit Bancada(const QString& zip)
    {
        const QPointF c = Standin::lonLatToUtmSouth(QPointF(-47.9, -15.8), 23);
        host.openDrawing(
            Standin::DrawingBuilder().zone(23).rect("Perimetro", c.x() - 1000, c.y() - 1000, 2000, 2000).build());
        QSettings().setValue(QStringLiteral("Verdanti/biomaArquivo"), zip);
    }

    BiomaDialog* abrir()
    {
        verdantiBiomaImovel(&host);
        return qobject_cast<BiomaDialog*>(host.shownDialogs().value(host.shownDialogs().size() - 1));
    }
};

std::map<std::string, double> g_ms;

void primeira(benchmark::State& state)
{
    const QString zip = mapaZip(state.range(0));
    if (zip.isEmpty()) {
        state.SkipWithError("no map: bench_bioma did not write it");
        return;
    }
    Bancada b(zip);
    for (auto _ : state) {
        BiomaDialog* d = b.abrir();
        state.PauseTiming();
        if (!d || !d->estado()->calculado)
            state.SkipWithError("the window computed nothing");
        delete d;
        state.ResumeTiming();
    }
}

void segunda(benchmark::State& state)
{
    const QString zip = mapaZip(state.range(0));
    if (zip.isEmpty()) {
        state.SkipWithError("no map: bench_bioma did not write it");
        return;
    }
    Bancada b(zip);
    BiomaDialog* d = b.abrir();
    if (!d || !d->estado()->calculado) {
        state.SkipWithError("the window computed nothing");
        return;
    }
    for (auto _ : state)
        d->atualizar();
    delete d;
}

std::vector<int64_t> tamanhos()
{
    std::vector<int64_t> t;
    const QByteArray env = qgetenv("VERDANTI_BIOMA_TAMANHOS");
    for (const QByteArray& s : (env.isEmpty() ? QByteArray("200000") : env).split(','))
        if (s.trimmed().toLongLong() > 0)
            t.push_back(s.trimmed().toLongLong());
    return t;
}

class Razao : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const double ms = r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            const std::string nome = r.run_name.function_name;
            const std::string tamanho = r.run_name.args;
            g_ms[nome + "/" + tamanho] = ms;
            if (nome == "segunda" && g_ms.count("primeira/" + tamanho))
                std::printf("map of %s vertices, zipped: first refresh %.1f ms, second %.1f ms, second/first %.3f\n",
                            tamanho.c_str(), g_ms["primeira/" + tamanho], ms, ms / g_ms["primeira/" + tamanho]);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zavrida"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavrida"));
    benchmark::Initialize(&argc, argv);
    for (int64_t n : tamanhos()) {
        benchmark::RegisterBenchmark("primeira", primeira)->Arg(n)->Iterations(3)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("segunda", segunda)->Arg(n)->Iterations(10)->Unit(benchmark::kMillisecond);
    }
    Razao reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
