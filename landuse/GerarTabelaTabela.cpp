// The right-hand side of the Gerar Tabela window as it changes: the badges of
// the top bar, the table rows and the conference text after each computation,
// and the manual values typed into the table.
#include "GerarTabelaDialog.h"

#include "module/PluginTema.h"
#include "module/VerdantiInterno.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

// The style sheet is replaced whole, so a label can pass from one badge state to another without
// leftovers. The two colours are only starting points, because the theme helpers derive the shades
// shown.
void setBadge(QLabel* label, const QString& text, const char* background, const char* foreground)
{
    label->setText(text);
    label->setStyleSheet(
        QStringLiteral("QLabel{background:%1;color:%2;font-weight:bold;padding:4px 10px;border-radius:4px;}")
            .arg(PluginTema::fundoSuave(QColor(QLatin1String(background))).name(),
                 PluginTema::textoForte(QColor(QLatin1String(foreground))).name()));
}

// The theme's tints of the table's colour pairs, looked up once per fill: the
// theme is read from the settings when the host does not publish it, and a
// large table paints hundreds of cells.
class Paints {
public:
    void paint(QTableWidgetItem* item, const char* background, const char* foreground)
    {
        // The two names joined make the key. Callers pass seven-character "#rrggbb" strings, so
        // two different pairs cannot join into the same key.
        const QByteArray key = QByteArray(background) + foreground;
        auto found = tints.constFind(key);
        if (found == tints.cend())
            found = tints.insert(key, {PluginTema::fundoSuave(QColor(QLatin1String(background))),
                                       PluginTema::textoForte(QColor(QLatin1String(foreground)))});
        // Both colours are overwritten, so on a cell painted twice the later pair wins.
        item->setBackground(found->first);
        item->setForeground(found->second);
    }

private:
    QHash<QByteArray, std::pair<QColor, QColor>> tints;
};

// Only the editable flag is cleared, so the cell can still be selected. The caller owns the item
// until it is handed to the table with setItem.
QTableWidgetItem* fixedItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

void setBold(QTableWidgetItem* item)
{
    QFont font = item->font();
    font.setWeight(QFont::Bold);
    item->setFont(font);
}

// A figure that overflowed has no place in a table that says all is well.
bool allFinite(const LandTable::Result& r)
{
    // One NaN or infinity among the totals, line areas or overlap areas is enough to make the
    // answer false.
    bool finite = std::isfinite(r.drawingHa) && std::isfinite(r.baseHa) && std::isfinite(r.diffHa) &&
                  std::isfinite(r.classifiedHa) && std::isfinite(r.residualHa) && std::isfinite(r.remainingHa);
    for (const LandTable::Line& line : r.lines)
        finite = finite && std::isfinite(line.areaHa);
    for (const LandTable::Overlap& o : r.overlaps)
        finite = finite && std::isfinite(o.areaHa);
    return finite;
}

}  // namespace

// Runs the computation once and rebuilds the badges, rows and conference text from it. The result
// must be stored first, because fillTable and the "mostrar onde" highlights read the member, not a
// local copy.
void GerarTabelaDialog::recalc()
{
    using LandTable::fmtHa;
    result = LandTable::compute(inputFn(), config, &cache);

    drawingLabel->setText(fmtHa(result.drawingHa));

    // Without a positive real area there is nothing to compare. A difference under 5e-5 ha (0.5
    // m²) counts as equal. The sign is written separately, so -0.25 is shown as "−" followed by
    // the formatted 0.25.
    if (config.realHa <= 0)
        setBadge(diffBadge, QStringLiteral("sem Área Real"), "#eeeeee", "#757575");
    else if (std::abs(result.diffHa) < 5e-5)
        setBadge(diffBadge, QStringLiteral("✔ Iguais"), "#e8f5e9", "#1b5e20");
    else
        setBadge(diffBadge,
                 QStringLiteral("Desenho %1%2 ha")
                     .arg(result.diffHa > 0 ? QStringLiteral("+") : QStringLiteral("−"), fmtHa(std::abs(result.diffHa))),
                 "#fff3e0", "#e65100");

    // A positive residual is area still missing and a negative one is excess, shown with its sign
    // turned: -0.3 reads as an excess of 0.3. The same 0.5 m² tolerance applies.
    if (result.baseHa <= 0)
        setBadge(residualBadge, QStringLiteral("—"), "#eeeeee", "#757575");
    else if (std::abs(result.residualHa) < 5e-5)
        setBadge(residualBadge, QStringLiteral("✔ Sem resíduo"), "#e8f5e9", "#1b5e20");
    else if (result.residualHa > 0)
        setBadge(residualBadge, QStringLiteral("Faltam ") + fmtHa(result.residualHa) + QStringLiteral(" ha"),
                 "#ffebee", "#c62828");
    else
        setBadge(residualBadge, QStringLiteral("Excesso ") + fmtHa(-result.residualHa) + QStringLiteral(" ha"),
                 "#ffebee", "#c62828");

    // A negative remaining area is the mark for "no perimeter"; zero is a real answer and takes
    // the other branch.
    if (result.remainingHa < 0)
        setBadge(remainingLabel, QStringLiteral("sem Perímetro"), "#eeeeee", "#757575");
    else {
        // The href must stay "restante", the word conferenceLink compares against to call
        // showRemaining.
        remainingLabel->setText(
            QStringLiteral("<b style='color:%2'>%1 ha</b> &nbsp;<a href='restante'>mostrar onde</a>")
                .arg(fmtHa(result.remainingHa), PluginTema::textoForte(QColor(QStringLiteral("#4527a0"))).name()));
        // Drops the grey badge style left by an earlier computation without a perimeter.
        remainingLabel->setStyleSheet(QString());
    }

    fillTable();

    // The title is the first entry, so a list of size 1 further down means that no remark was
    // added.
    QStringList lines{QStringLiteral("<b>Conferência</b>")};
    double overlapSum = 0;
    for (int i = 0; i < result.overlaps.size(); ++i) {
        const LandTable::Overlap& o = result.overlaps.at(i);
        // The link carries the overlap's index: "ov:2" makes conferenceLink call showOverlap(2),
        // which looks it up in the current result. Text and result are therefore renewed together.
        // Names are escaped because the label shows HTML.
        lines << QStringLiteral("⚠ <b>%1 × %2: %3 ha sobrepostos</b> — contados 2 vezes no total &nbsp;"
                                "<a href='ov:%4'>mostrar onde</a>")
                     .arg(o.nameA.toHtmlEscaped(), o.nameB.toHtmlEscaped(), fmtHa(o.areaHa), QString::number(i));
        overlapSum += o.areaHa;
    }
    if (result.remainingHa >= 0) {
        // The remaining area should equal residual plus overlaps plus drawing difference. With
        // residual 8, overlaps 2, difference 2 and remaining 12 the gap is 0 and the balance
        // closes; with remaining 11.5 the gap is 0.5 and is reported. Gaps under 0.01 ha (100 m²)
        // are accepted.
        const double gap = result.residualHa + overlapSum + result.diffHa - result.remainingHa;
        const QString closes =
            std::abs(gap) < 0.01
                ? QStringLiteral("✔ fecha")
                : QStringLiteral("<span style='color:%2'>(diferença de %1 ha: feição fora do Perímetro ou RL/APP "
                                 "sobreposta)</span>")
                      .arg(fmtHa(gap), PluginTema::alerta());
        lines << QStringLiteral("Área Restante %1 ha = Resíduo %2 + sobreposição %3 + diferença do desenho %4 %5")
                     .arg(fmtHa(result.remainingHa), fmtHa(result.residualHa), fmtHa(overlapSum),
                          fmtHa(result.diffHa), closes);
    }
    if (result.openPolylines != 0)
        lines << QStringLiteral("⚠ %1 polilinha(s) aberta(s) nas camadas da tabela — ignorada(s)")
                     .arg(result.openPolylines);
    if (result.unmeasurablePolylines != 0)
        lines << verdantiAvisoDanificados(result.unmeasurablePolylines);
    if (!allFinite(result))
        lines << QStringLiteral("⚠ a tabela tem valores que não são números finitos (coordenadas ou valores "
                                "informados grandes demais)");
    // The hint needs both areas to be zero or less. value(0) gives an empty string when the APP
    // layer list is empty, where at(0) would be out of range.
    if (result.drawingHa <= 0 && result.classifiedHa <= 0)
        lines << QStringLiteral("Nada desenhado ainda: desenhe com PL … C nas camadas %1, %2, %3 e nas das Outras "
                                "Feições.")
                     .arg(config.perimeterLayer.toHtmlEscaped(), config.vnLayer.toHtmlEscaped(),
                          config.appLayers.value(0).toHtmlEscaped());
    else if (lines.size() == 1)
        lines << QStringLiteral("✔ nada a apontar");
    conferenceLabel->setText(lines.join(QStringLiteral("<br>")));
    conferencePlace->updateGeometry();
}

// Rebuilds the rows from result, with line.kind choosing the layout: 0 is a section heading and 2
// a note, both across the full width, and the others fill three cells. Column 0 carries the layers
// for selectLine, and column 1 the override key for cellEdited.
void GerarTabelaDialog::fillTable()
{
    Paints paints;
    // The table also signals changes made by code. Without this guard, cellEdited would take the
    // computed areas being filled in for typed values and store them as overrides.
    filling = true;
    // This deletes the old items, so no item pointer may be kept across a refill.
    table->setRowCount(0);
    for (const LandTable::Line& line : result.lines) {
        const int row = table->rowCount();
        table->insertRow(row);
        if (line.kind == 0) {
            for (int c = 0; c < 3; ++c) {
                QTableWidgetItem* item = fixedItem(c == 0 ? line.label : QString());
                item->setBackground(PluginTema::fundoCabecalho(LandTable::sectionColor(line.section)));
                item->setForeground(QColor(Qt::white));
                setBold(item);
                item->setTextAlignment(Qt::AlignCenter);
                table->setItem(row, c, item);
            }
            table->setSpan(row, 0, 1, 3);
            continue;
        }
        // Columns 1 and 2 of a note row get no item, so code asking the table for one there must
        // expect null.
        if (line.kind == 2) {
            QTableWidgetItem* item = fixedItem(line.label);
            paints.paint(item, "#fff3e0", "#e65100");
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            table->setItem(row, 0, item);
            table->setSpan(row, 0, 1, 3);
            continue;
        }
        QString label = line.label;
        // The marks go on a copy of the label, so line.label stays usable for the "APP Total"
        // comparison below.
        if (line.automatic && line.kind == 1)
            label += QStringLiteral("  [auto]");
        if (line.overridden)
            label += QStringLiteral("  ✎ informado");
        QTableWidgetItem* cells[3] = {fixedItem(label), fixedItem(LandTable::fmtHa(line.areaHa)),
                                      fixedItem(LandTable::fmtPct(line.percent) + QStringLiteral("%"))};
        cells[1]->setTextAlignment(Qt::AlignCenter);
        cells[2]->setTextAlignment(Qt::AlignCenter);
        // Only a line of kind 1 with a key can be edited, since the key is what an override is
        // filed under. Its yellow tint survives the switch below, which has no case for kind 1.
        if (line.kind == 1 && !line.key.isEmpty()) {
            cells[1]->setFlags(cells[1]->flags() | Qt::ItemIsEditable);
            cells[1]->setData(Qt::UserRole, line.key);
            paints.paint(cells[1], "#fffde7", "#212121");
        }
        for (QTableWidgetItem* item : cells) {
            switch (line.kind) {
            case 3: paints.paint(item, "#ffebee", "#c62828"); break;
            case 4: paints.paint(item, "#e3f2fd", "#0d47a1"); break;
            case 5: paints.paint(item, "#e8f5e9", "#1b5e20"); break;
            case 6: paints.paint(item, "#dcedc8", "#1b5e20"); break;
            default: break;
            }
            if (line.kind == 3 || line.kind == 5 || line.kind == 6 || line.label == QLatin1String("APP Total"))
                setBold(item);
        }
        // selectLine reads this role from column 0. Headings and notes do not set it, so selecting
        // them highlights nothing.
        cells[0]->setData(Qt::UserRole + 1, line.layers);
        for (int c = 0; c < 3; ++c)
            table->setItem(row, c, cells[c]);
    }
    filling = false;
}

// Turns a typed area into an override under the cell's key, leaving the table itself to the next
// recalc.
void GerarTabelaDialog::cellEdited(int row, int column)
{
    if (column != 1 || filling)
        return;
    QTableWidgetItem* item = table->item(row, 1);
    if (!item)
        return;
    const QString key = item->data(Qt::UserRole).toString();
    if (key.isEmpty())
        return;
    // Clearing the cell removes the override, which differs from typing 0: that stores a manual
    // zero.
    const QString text = item->text().trimmed();
    if (text.isEmpty())
        config.overrides.remove(key);
    else {
        bool ok = false;
        const double value = parseArea(text, &ok);
        // Negative values are stored as 0, so "10-15" gives 0. Unreadable text leaves the override
        // as it was, and the refill then replaces the text.
        if (ok)
            config.overrides.insert(key, value > 0 ? value : 0);
    }
    // Starting a running timer restarts it, so quick edits share one computation. Calling recalc
    // here directly would delete the edited item while its change is still being handled.
    recalcTimer->start();
}
