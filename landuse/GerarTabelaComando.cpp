// The Gerar Tabela command: the layers the table reads made sure of, then the
// window run modally over the host's main window.
#include "GerarTabelaDialog.h"

#include "LandTable.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

void verdantiGerarTabela(ZavriHost* host)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing) {
        host->messageBox(nullptr, QStringLiteral("Gerar Tabela"), QStringLiteral("Abra um desenho primeiro."));
        return;
    }
    const LandTable::Config config = verdantiConfigDoDesenho(drawing);
    int created = 0;
    for (const LandTable::Group& group : LandTable::groups(config)) {
        for (const QString& entry : group.layers) {
            // The rules panel's placeholder for "no layer" can reach a stored
            // configuration; it names no layer to create.
            if (entry.trimmed().isEmpty() || entry == QLatin1String("(nenhuma)"))
                continue;
            if (garantir(drawing, entry, LandTable::featureColor(entry)))
                ++created;
        }
    }
    if (created > 0) {
        host->refreshViews();
        host->showMessage(QStringLiteral("Gerar Tabela: %1 camada(s) criada(s) (Perimetro, Reserva Legal, Vegetação "
                                         "Nativa, APP, Pasto...). Desenhe com PL … C dentro delas.")
                              .arg(created));
    }
    QWidget* parent = host->mainWindow();
    GerarTabelaDialog dialog(
        drawing, [host]() { return verdantiEntradaDoDesenho(host->activeDrawing()); },
        [host](const QString& text) { host->showMessage(text); }, parent);
    host->execDialog(&dialog);
    host->refreshViews();
}
