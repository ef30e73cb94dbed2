// Inserir APP: a question, the springs clicked one by one, the watercourses traced one after
// another, then the dialog. Each input hands the host a callback and returns; the steps share
// one plan through shared pointers, and the watercourse step holds itself only weakly, so the
// chain lives exactly as long as the callback the host keeps for the pending input and goes
// when the user ends that input with Esc.
#include "AppDialog.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

#include "landuse/LandTable.h"

#include <QMessageBox>
#include <QSettings>

#include <functional>
#include <memory>

namespace {

const QString kTitulo = QStringLiteral("Inserir APP");
const QColor kAzul(QStringLiteral("#1e88e5"));

using Passo = std::function<void()>;

// The table's first APP layer. A blank entry (the configuration allows one) or the rules
// panel's placeholder names no layer: a layer without a name would be created and proposed.
QString camadaApp(const LandTable::Config& config)
{
    for (const QString& entry : config.appLayers) {
        const QString name = entry.trimmed();
        if (!name.isEmpty() && name != QLatin1String("(nenhuma)"))
            return name;
    }
    return QStringLiteral("APP");
}

Passo passoDialogo(ZavriHost* host, std::shared_ptr<AppPlan> plan, std::shared_ptr<int> danificados,
                   const QString& camada, const LandTable::Config& config)
{
    return [host, plan, danificados, camada, config] {
        ZavriDesenho* drawing = host->activeDrawing();
        if (!drawing)
            return;
        drawing->showSketch({}, {}, 0);
        if (plan->springs.isEmpty() && plan->streams.isEmpty()) {
            host->showMessage(QStringLiteral("Inserir APP: nenhuma nascente nem curso d'água — nada foi criado."));
            host->endCommand();
            return;
        }
        AppDialog dialog(drawing, *plan, config.perimeterLayer, camada, host->mainWindow(), *danificados);
        if (host->execDialog(&dialog) == 1) {
            const double area = dialog.totalAreaM2();
            const int n = dialog.apply();
            host->refreshViews();
            if (n > 0)
                host->showMessage(QStringLiteral("APP criada na camada %1: %2 polígono(s), %3 ha (%4 nascente(s), %5 "
                                                 "curso(s) d'água). Ctrl+Z desfaz.")
                                      .arg(dialog.layer())
                                      .arg(n)
                                      .arg(LandTable::fmtHa(area / 10000.0))
                                      .arg(plan->springs.size())
                                      .arg(plan->streams.size()));
        } else {
            host->showMessage(QStringLiteral("Inserir APP: cancelado (nada foi criado)."));
        }
        host->endCommand();
    };
}

// The points the host hands over, read as every command reads a drawing's: vertices that cannot
// be measured are dropped and counted in *danificados, for the dialog's warning.
std::shared_ptr<Passo> passoCursos(ZavriHost* host, std::shared_ptr<AppPlan> plan, std::shared_ptr<int> danificados,
                                   const Passo& dialogo)
{
    auto passo = std::make_shared<Passo>();
    std::weak_ptr<Passo> proprio = passo;
    *passo = [host, plan, danificados, dialogo, proprio] {
        ZavriDesenho* drawing = host->activeDrawing();
        if (!drawing)
            return;
        std::shared_ptr<Passo> self = proprio.lock();
        drawing->inputPoints(
            [plan, danificados, dialogo, self](const ZavriRing& points) {
                if (points.size() < 2) {
                    dialogo();
                    return;
                }
                // A line left with fewer than two points draws no watercourse; tracing goes on.
                const ZavriRing lidos = verdantiPontosLidos(points, danificados.get());
                if (lidos.size() >= 2)
                    plan->streams << lidos;
                if (self)
                    (*self)();
            },
            kAzul,
            QStringLiteral("Cursos d'água — %1 desenhado(s) · desenhe pelo eixo · Enter fecha a linha e começa outra · "
                           "Enter sem linha: projetar a APP · Esc cancela tudo")
                .arg(plan->streams.size()),
            0, 1, 0);
        drawing->showSketch(plan->streams, plan->springs, plan->springRadius);
    };
    return passo;
}

}  // namespace

void verdantiInserirApp(ZavriHost* host)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing) {
        host->messageBox(nullptr, kTitulo, QStringLiteral("Abra um desenho primeiro."));
        return;
    }
    const LandTable::Config config = verdantiConfigDoDesenho(drawing);
    const QString camada = camadaApp(config);
    garantir(drawing, camada, LandTable::featureColor(camada));
    garantir(drawing, QStringLiteral("Hidrografia"), kAzul);
    host->refreshViews();

    const int answer = host->askYesNoCancel(
        nullptr, kTitulo,
        QStringLiteral("Existe alguma nascente no projeto?\n\nSim: você marca todas as nascentes (um clique em cada), "
                       "depois desenha os cursos d'água."));
    if (answer == QMessageBox::Cancel) {
        host->showMessage(QStringLiteral("Inserir APP: cancelado."));
        return;
    }
    auto plan = std::make_shared<AppPlan>();
    plan->springRadius = verdantiSettings().value(QStringLiteral("APP/raioNascente"), 50.0).toDouble();

    auto danificados = std::make_shared<int>(0);
    const Passo dialogo = passoDialogo(host, plan, danificados, camada, config);
    const std::shared_ptr<Passo> cursos = passoCursos(host, plan, danificados, dialogo);
    if (answer != QMessageBox::Yes) {
        (*cursos)();
        return;
    }
    drawing->inputPoints(
        [host, plan, danificados, cursos](const ZavriRing& points) {
            // Each spring read alone, so two damaged clicks at the ends never close a ring; the
            // clicks count once in the warning, as one object would.
            int perdidas = 0;
            plan->springs.clear();
            for (const QPointF& p : points)
                plan->springs += verdantiPontosLidos({p}, &perdidas);
            if (perdidas > 0)
                ++*danificados;
            host->showMessage(
                QStringLiteral("Inserir APP: %1 nascente(s) marcada(s). Agora desenhe os cursos d'água.")
                    .arg(plan->springs.size()));
            (*cursos)();
        },
        kAzul,
        QStringLiteral("Nascentes — clique em cada nascente · Backspace desfaz a última · Enter: passa pros cursos "
                       "d'água · Esc cancela"),
        plan->springRadius, 1, 1);
}
