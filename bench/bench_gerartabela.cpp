// The Gerar Tabela window on the realistic property: the time from an edit of
// the document area to the refreshed table (the 150 ms pause the window waits
// for more edits, then one computation and the refill of the table), beside a
// direct recalculation ("Calcular") and the bare computation of the engine, and
// template imports. Times are wall-clock; the processor time (CPU) covers the
// same span, so the two differ by the time spent waiting. Everything runs on
// the calling thread; the figures quoted are taken pinned to one core
// (taskset -c 0).
#include "landuse/GerarTabelaDialog.h"
#include "landuse/LandTable.h"
#include "RealisticProperty.h"
#include "standin/DialogDriver.h"
#include "standin/StandinDesenho.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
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
        // Asleep until the window's timer or another event comes: the processor
        // time is the window's work, not a loop polling for it through the pause.
        while (w.reads == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// Counts the events the application delivers, so the window can be run until
// it has nothing left to do, and notes when a file dialog goes away: the
// moment the person has chosen the file.
class EventWatch : public QObject {
public:
    int delivered = 0;
    std::chrono::steady_clock::time_point fileChosen;
    EventWatch() { qApp->installEventFilter(this); }
    ~EventWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ++delivered;
        if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched))
            fileChosen = std::chrono::steady_clock::now();
        return false;
    }
};

// Runs the event loop until a pass delivers no event: the deferred deletes,
// the layouts and paints they set off, and those they set off in turn. A
// single pass leaves what the pass itself posts for later (a window that
// still lays itself out after the import), which would then be counted in
// the next import.
void settle(EventWatch& watch)
{
    for (int pass = 0; pass < 100; ++pass) {
        watch.delivered = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (watch.delivered == 0)
            return;
    }
}

// One import through the button: the file dialog answered with `path`, then
// the import, the rebuilt panel, the computation and the window laid out and
// painted again. Returns the seconds from the chosen file to the settled
// window, and adds the file dialog's own seconds to `dialogSeconds`.
double importOnce(Standin::DialogDriver& driver, EventWatch& watch, QPushButton* import, const QString& path,
                  double* dialogSeconds)
{
    using Clock = std::chrono::steady_clock;
    driver.answerFileDialog(path);
    const auto clicked = Clock::now();
    watch.fileChosen = clicked;
    import->click();
    settle(watch);
    const auto end = Clock::now();
    if (dialogSeconds)
        *dialogSeconds += std::chrono::duration<double>(watch.fileChosen - clicked).count();
    return std::chrono::duration<double>(end - watch.fileChosen).count();
}

// From the chosen template file to the rebuilt and laid out panel with its
// table, when the template's rows are those the window already shows. The
// file dialog before it (the toolkit's own, not this window's work) is timed
// apart, as the counter "dialog_ms".
void BM_ImportTemplate(benchmark::State& state)
{
    Window& w = window();
    QTemporaryDir dir;
    const QString path = templateFile(dir, int(state.range(0)));
    Standin::DialogDriver driver;
    EventWatch watch;
    auto* import = w.dialog->findChild<QPushButton*>(QStringLiteral("gtImport"));
    // The window starts from the same template each repetition.
    importOnce(driver, watch, import, path, nullptr);
    double dialog = 0;
    for (auto _ : state)
        state.SetIterationTime(importOnce(driver, watch, import, path, &dialog));
    state.counters["dialog_ms"] = benchmark::Counter(1000 * dialog, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportTemplate)->Arg(6)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same import when the template's rows are new to the window, as when a
// person imports it once: the rows' overlaps are measured for the first time.
// Between two timed imports the default template is imported twice, untimed,
// so nothing prepared for the big one is kept.
void BM_ImportTemplateFirstTime(benchmark::State& state)
{
    Window& w = window();
    QTemporaryDir dir;
    const QString path = templateFile(dir, int(state.range(0)));
    const QString other = dir.filePath(QStringLiteral("padrao.zvdatab"));
    QFile defaults(other);
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(QJsonDocument(LandTable::Config().toJson()).toJson());
    defaults.close();
    Standin::DialogDriver driver;
    EventWatch watch;
    auto* import = w.dialog->findChild<QPushButton*>(QStringLiteral("gtImport"));
    double dialog = 0;
    for (auto _ : state) {
        // Outside the processor time too, which is then that of the timed import.
        state.PauseTiming();
        importOnce(driver, watch, import, other, nullptr);
        importOnce(driver, watch, import, other, nullptr);
        state.ResumeTiming();
        state.SetIterationTime(importOnce(driver, watch, import, path, &dialog));
    }
    state.counters["dialog_ms"] = benchmark::Counter(1000 * dialog, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportTemplateFirstTime)
    ->Arg(6)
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
