// The Gerar Tabela window on the realistic property: the time from an edit of
// the document area to the refreshed table (the 150 ms pause the window waits
// for more edits, then one computation and the refill of the table), beside a
// direct recalculation ("Calcular") and the bare computation of the engine.
#include "GerarTabelaDialog.h"
#include "LandTable.h"
#include "RealisticProperty.h"
#include "StandinDesenho.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

struct Window {
    Standin::Desenho drawing;
    int reads = 0;
    std::unique_ptr<GerarTabelaDialog> dialog;

    Window()
    {
        const UsageTable::Input in = RealisticProperty::make();
        for (const QString& layer : in.layers)
            drawing.putLayer(layer, QColor(Qt::gray), in.layersOn.contains(layer));
        for (const UsageTable::Polyline& p : in.polylines)
            drawing.putEntity(p.layer, p.points);
        dialog = std::make_unique<GerarTabelaDialog>(
            &drawing,
            [this, in]() {
                ++reads;
                return in;
            },
            [](const QString&) {}, nullptr);
        dialog->show();
    }
};

// Made on first use and closed in main while the application still exists: a
// window left to static destruction outlives QApplication and crashes the exit.
std::unique_ptr<Window> theWindow;

Window& window()
{
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

void BM_EditToRefreshedTable(benchmark::State& state)
{
    Window& w = window();
    auto* real = w.dialog->findChild<QLineEdit*>(QStringLiteral("gtReal"));
    int n = 0;
    for (auto _ : state) {
        const int before = w.reads;
        const auto start = std::chrono::steady_clock::now();
        real->setText(QString::number(7800 + (++n % 7)));
        emit real->editingFinished();
        while (w.reads == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_EditToRefreshedTable)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Calcular(benchmark::State& state)
{
    Window& w = window();
    auto* calc = w.dialog->findChild<QPushButton*>(QStringLiteral("gtCalc"));
    for (auto _ : state)
        calc->click();
}
BENCHMARK(BM_Calcular)->Unit(benchmark::kMillisecond);

void BM_ComputeOnly(benchmark::State& state)
{
    const UsageTable::Input in = RealisticProperty::make();
    const LandTable::Config config;
    for (auto _ : state)
        benchmark::DoNotOptimize(LandTable::compute(in, config));
}
BENCHMARK(BM_ComputeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow.reset();
    return 0;
}
