// Peak memory of "Baixar do IBGE" on an archive that never ends: a loopback server (127.0.0.1
// only, ending itself after ten minutes) sends 64 KiB pieces without a length until the
// 1 GiB cap stops the download. The network layer reads on its own while the window's
// thread is away, so what it holds ahead depends on how busy that thread is: each run
// leaves the thread free or keeps it busy for the given milliseconds of every 40, as a host
// redrawing a large drawing does. Each run is a child process of its own, so the peak
// resident size it reports (VmHWM) is its own; the median and the largest of five runs are
// printed for each case.
#include <benchmark/benchmark.h>

#include "biome/BiomaDialog.h"
#include "biome/BiomaIbge.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "standin/DrawingBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kVidaServidorS = 600;

const char* kServidor = R"PY(
import http.server, os, sys, threading
threading.Timer(float(sys.argv[1]), lambda: os._exit(0)).start()
peca = b"\0" * 65536
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        if not self.path.endswith(".zip"):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        self.send_response(200); self.send_header("Content-Type", "application/zip")
        self.send_header("Connection", "close"); self.end_headers(); self.close_connection = True
        try:
            while True: self.wfile.write(peca)
        except OSError: pass
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// KiB, from the kernel's own record of this process.
long picoKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith("VmHWM:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One download in this process: prints the peak in KiB and the window's message.
int filho(int porta, int ocupadoMs)
{
    QTemporaryDir dados;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dados.path()));
    Standin::SettingsFolder settings;
    QSettings().setValue(QStringLiteral("Verdanti/biomaUrlPasta"), QStringLiteral("http://127.0.0.1:%1/").arg(porta));
    Standin::Host host;
    host.openDrawing(Standin::DrawingBuilder().zone(23).rect("Perimetro", 500000, 7400000, 200, 200).build());
    verdantiBiomaImovel(&host);
    auto* janela = qobject_cast<BiomaDialog*>(host.shownDialogs().value(host.shownDialogs().size() - 1));
    if (!janela)
        return 1;
    QTimer ocupado;
    if (ocupadoMs > 0) {
        ocupado.setInterval(40 - ocupadoMs);
        QObject::connect(&ocupado, &QTimer::timeout, [ocupadoMs] { QThread::msleep(ocupadoMs); });
        ocupado.start();
    }
    Bioma::baixarDoIbge(janela, 60000);
    std::printf("%ld\n%s\n", picoKiB(), qPrintable(janela->info()->text().section(QLatin1Char('\n'), 0, 0)));
    return 0;
}

int g_porta = 0;
std::map<int, std::vector<double>> g_picos;  // MiB by busy milliseconds

void pico(benchmark::State& state)
{
    const int ocupado = int(state.range(0));
    for (auto _ : state) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--filho"), QString::number(g_porta), QString::number(ocupado)});
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            p.kill();
            state.SkipWithError("the child did not finish its download");
            return;
        }
        state.SetIterationTime(t.elapsed() / 1e3);
        const QList<QByteArray> saida = p.readAllStandardOutput().split('\n');
        if (!saida.value(1).contains("1 GiB")) {
            state.SkipWithError(("the download ended otherwise: " + saida.value(1)).constData());
            return;
        }
        g_picos[ocupado].push_back(saida.value(0).toDouble() / 1024);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zavrida"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavrida"));
    if (argc == 4 && qstrcmp(argv[1], "--filho") == 0)
        return filho(atoi(argv[2]), atoi(argv[3]));

    QProcess servidor;
    servidor.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kServidor), QString::number(kVidaServidorS)});
    if (!servidor.waitForStarted(30000) || !servidor.waitForReadyRead(30000))
        return 1;
    g_porta = servidor.readLine().trimmed().toInt();

    benchmark::Initialize(&argc, argv);
    for (int ocupado : {0, 20})
        benchmark::RegisterBenchmark("pico", pico)
            ->Arg(ocupado)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [ocupado, picos] : g_picos) {
        std::sort(picos.begin(), picos.end());
        std::printf("window's thread busy %d ms of 40: peak resident %.0f MiB median, %.0f MiB largest of %zu runs (",
                    ocupado, picos[picos.size() / 2], picos.back(), picos.size());
        for (size_t i = 0; i < picos.size(); ++i)
            std::printf("%s%.0f", i ? ", " : "", picos[i]);
        std::printf(")\n");
    }
    servidor.kill();
    servidor.waitForFinished(10000);
    return 0;
}
