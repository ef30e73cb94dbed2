// Inserir Estrada: the host's road input, then the dialog. The layer "Estradas" is made
// before the input, so it is there whatever the user does next.
#include "RoadDialog.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"

#include "landuse/LandTable.h"

namespace {

// The trace read as every command reads a drawing's points, with one mark per segment kept in
// step: a segment that now spans dropped vertices takes the mark of the segment it starts with.
// The reading keeps the measurable vertices in order (each equal to its raw self, never to a
// dropped one) and may close a ring again with a copy of its new first point.
ZavriRing traceRead(const ZavriRing& raw, QVector<int>* marks, int* damaged)
{
    int lost = 0;
    const ZavriRing read = verdantiPontosLidos(raw, &lost);
    if (lost == 0)
        return read;
    *damaged += lost;
    QVector<int> kept;
    int j = 0;
    for (int i = 0; i < raw.size() && j < read.size(); ++i)
        if (raw[i].x() == read[j].x() && raw[i].y() == read[j].y()) {
            kept << marks->value(i, 0);
            ++j;
        }
    for (; j < read.size(); ++j)
        kept << 0;
    if (!kept.isEmpty())
        kept.removeLast();  // the last point starts no segment
    *marks = kept;
    return read;
}

void tracePicked(ZavriHost* host, const ZavriRing& raw, const QVector<int>& rawMarks)
{
    ZavriDesenho* drawing = host->activeDrawing();
    if (!drawing)
        return;
    const LandTable::Config config = verdantiConfigDoDesenho(drawing);
    QVector<int> marks = rawMarks;
    int damaged = 0;
    const ZavriRing trace = traceRead(raw, &marks, &damaged);
    RoadDialog dialog(drawing, trace, config.perimeterLayer, host->mainWindow(), marks, damaged);
    if (host->execDialog(&dialog) == 1) {
        const double area = dialog.totalAreaM2();
        const int n = dialog.apply();
        host->refreshViews();
        if (n > 0)
            host->showMessage(QStringLiteral("Estrada criada na camada %1: %2 polígono(s), %3 ha. Ctrl+Z desfaz.")
                                  .arg(dialog.layer())
                                  .arg(n)
                                  .arg(LandTable::fmtHa(area / 10000.0)));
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
