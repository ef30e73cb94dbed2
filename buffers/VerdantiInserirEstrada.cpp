// Inserir Estrada: the host's road input, then the dialog. The layer "Estradas" is made
// before the input, so it is there whatever the user does next.
#include "RoadDialog.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

namespace {

void tracePicked(ZavriHost* host, const ZavriRing& trace, const QVector<int>& marks)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing)
        return;
    const LandTable::Config config = verdantiConfigDoDesenho(drawing);
    RoadDialog dialog(drawing, trace, config.perimeterLayer, host->mainWindow(), marks);
    if (host->execDialog(&dialog) == 1) {
        const double area = dialog.totalAreaM2();
        const int n = dialog.apply();
        host->refreshViews();
        if (n > 0)
            host->showMessage(QStringLiteral("Estrada criada na camada %1: %2 polígono(s), %3 ha. Ctrl+Z desfaz.")
                                  .arg(dialog.layer())
                                  .arg(n)
                                  .arg(br().toString(area / 10000.0, 'f', 4)));
    } else {
        host->showMessage(QStringLiteral("Estrada: cancelada (o traçado não foi guardado)."));
    }
    host->endCommand();
}

}  // namespace

void verdantiInserirEstrada(ZavriHost* host)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing) {
        host->messageBox(nullptr, QStringLiteral("Inserir Estrada"), QStringLiteral("Abra um desenho primeiro."));
        return;
    }
    if (garantir(drawing, QStringLiteral("Estradas"), QColor(QStringLiteral("#ffb300"))))
        host->refreshViews();
    drawing->inputPolyline(
        [host](const ZavriRing& trace, const QVector<int>& marks) { tracePicked(host, trace, marks); });
}
