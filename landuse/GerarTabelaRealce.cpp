// Highlights in the drawing: what a number of the Gerar Tabela window stands
// for, shown without leaving the window. Each highlight reads the drawing
// afresh, so it always matches what is drawn now, and changes nothing in it.
#include "GerarTabelaDialog.h"

#include "formats/Geometria.h"
#include "RingArea.h"
#include "module/ZavriHost.h"

#include <QHash>
#include <QTableWidget>

void GerarTabelaDialog::selectLine(int row)
{
    const QTableWidgetItem* item = table->item(row, 0);
    if (!item)
        return;
    const QStringList layers = item->data(Qt::UserRole + 1).toStringList();
    if (layers.isEmpty())
        return;
    QStringList keys;
    for (const QString& layer : layers)
        keys << UsageTable::normalize(layer);

    // Drawings hold many objects on few layers: each layer name is keyed once.
    QHash<QString, bool> matches;
    QVector<int> kept;
    for (int i = 0; i < drawing->entityCount(); ++i) {
        const QString layer = drawing->entityLayer(i);
        auto it = matches.constFind(layer);
        if (it == matches.constEnd())
            it = matches.insert(layer, keys.contains(UsageTable::normalize(layer)));
        if (it.value() && drawing->isLayerOn(layer))
            kept << i;
    }
    drawing->clearPreview();
    drawing->selectEntities(kept, true);
}

// The two highlights are shapes of whole layers: the rings of each side are
// united first (rings of one layer that overlap count once, and a ring drawn
// inside another cuts no hole), then combined. The rings shown are the pieces
// of the shape with their holes, as the geometry helper hands them out.

void GerarTabelaDialog::showRemaining()
{
    const UsageTable::Input input = inputFn();
    const UsageTable::Rings perimeter = LandTable::rings(input, {config.perimeterLayer}, nullptr);

    QStringList covered{config.vnLayer};
    if (config.includeRl)
        covered << config.rlLayer;
    if (config.includeApp) {
        covered << config.appLayers;
        if (!config.appAutoSplit)
            covered << config.appVegLayers << config.appNoVegLayers;
    }
    for (const LandTable::OtherRow& other : config.others)
        covered << other.layers;

    QString error;
    const Geometria::Rings shape =
        Geometria::subtract(perimeter, LandTable::rings(input, covered, nullptr), &error);
    if (!error.isEmpty()) {
        statusFn(QStringLiteral("Gerar Tabela: destaque não mostrado. ") + error);
        return;
    }
    drawing->showPreview(shape, QColor::fromString(QStringLiteral("#7e57c2")), true);
    statusFn(QStringLiteral("Gerar Tabela: Área Restante %1 ha destacada em roxo (Esc apaga o destaque).")
                 .arg(LandTable::fmtHa(result.remainingHa)));
}

void GerarTabelaDialog::showOverlap(int index)
{
    if (index < 0 || index >= result.overlaps.size())
        return;
    const LandTable::Overlap o = result.overlaps.at(index);
    const UsageTable::Input input = inputFn();

    QString error;
    const Geometria::Rings shape = Geometria::intersect(LandTable::rings(input, o.layersA, nullptr),
                                                        LandTable::rings(input, o.layersB, nullptr), &error);
    if (!error.isEmpty()) {
        statusFn(QStringLiteral("Gerar Tabela: destaque não mostrado. ") + error);
        return;
    }
    drawing->showPreview(shape, QColor::fromString(QStringLiteral("#ff1744")), true);
    // One substitution for all three, so a name holding "%1" is not read again.
    statusFn(QStringLiteral("Gerar Tabela: sobreposição %1 × %2 (%3 ha) destacada em vermelho (Esc apaga o destaque).")
                 .arg(o.nameA, o.nameB, LandTable::fmtHa(o.areaHa)));
}

void GerarTabelaDialog::conferenceLink(const QString& link)
{
    if (link == QLatin1String("restante"))
        showRemaining();
    else if (link.startsWith(QLatin1String("ov:")))
        showOverlap(link.mid(3).toInt());
}
