// The Gerar Tabela window on the realistic property: the time from an edit of
// the document area to the refreshed table (the 150 ms pause the window waits
// for more edits, then one computation and the refill of the table), beside a
// direct recalculation ("Calcular") and the bare computation of the engine.
#include "GerarTabelaDialog.h"
#include "LandTable.h"
#include "RealisticProperty.h"
#include "DialogDriver.h"
#include "StandinDesenho.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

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

// A template of n feature rows on the drawing's layers, one to three layers a
// row, as a surveyor's office keeps them.
QString templateFile(const QTemporaryDir& dir, int rows)
{
    const QStringList layers = RealisticProperty::layerNames();
    LandTable::Config config;
    config.others.clear();
    for (int i = 0; i < rows; ++i) {
        QStringList mine;
        for (int k = 0; k <= i % 3; ++k)
            mine << layers.at(4 + (i + k) % (layers.size() - 4));
        config.others.append(LandTable::OtherRow{QStringLiteral("Feição %1").arg(i + 1), mine});
    }
    const QString path = dir.filePath(QStringLiteral("modelo%1.zvdatab").arg(rows));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(config.toJson()).toJson());
    return path;
}

// From the click on "Importar" to the rebuilt and laid out panel with its
// table: the import, the rebuild, the computation, then the deferred deletes
// and layouts the event loop runs before the person sees the window again.
void BM_ImportTemplate(benchmark::State& state)
{
    Window& w = window();
    QTemporaryDir dir;
    const QString path = templateFile(dir, int(state.range(0)));
    Standin::DialogDriver driver;
    auto* import = w.dialog->findChild<QPushButton*>(QStringLiteral("gtImport"));
    for (auto _ : state) {
        driver.answerFileDialog(path);
        import->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ImportTemplate)->Arg(6)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same import when the template's rows are new to the window, as when a
// person imports it once: the rows' overlaps are measured for the first time.
// Between two timed imports the default template is imported twice, untimed,
// so nothing prepared for the big one is kept.
void BM_ImportTemplateFirstTime(benchmark::State& state)
{
    Window& w = window();
    QTemporaryDir dir;
    const QString path = templateFile(dir, int(state.range(0)));
    const QString other = templateFile(dir, 6);
    Standin::DialogDriver driver;
    auto* import = w.dialog->findChild<QPushButton*>(QStringLiteral("gtImport"));
    auto importFile = [&](const QString& file) {
        driver.answerFileDialog(file);
        import->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        importFile(other);
        importFile(other);
        const auto start = std::chrono::steady_clock::now();
        importFile(path);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ImportTemplateFirstTime)
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
