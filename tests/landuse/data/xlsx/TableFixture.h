/*
 * Builds by hand a finished LandTable::Result with rows, totals and one overlap, so that code
 * taking a table can be fed fixed figures without a drawing or a call of compute.
 */
#pragma once
// A land-use table as compute gives it for a 1.523 ha property whose Reserva Legal is
// taken by the percentage rule: a note, a deficit, one manual value, an overlap.
#include "landuse/LandTable.h"

namespace TableFixture {

// A negative areaHa marks a row without figures: headers and notes pass -1 and keep the Line
// defaults for area and percent, while zero is a figure like any other.
inline LandTable::Line line(int kind, const QString& section, const QString& label, double areaHa, double baseHa,
                            bool overridden = false)
{
    LandTable::Line l;
    l.kind = kind;
    l.section = section;
    l.label = label;
    if (areaHa >= 0) {
        l.areaHa = areaHa;
        // baseHa must not be zero here; 290.1234 of 1523.4567 gives about 19.04 percent.
        l.percent = areaHa / baseHa * 100;
    }
    l.overridden = overridden;
    return l;
}

inline LandTable::Result result()
{
    LandTable::Result r;
    r.drawingHa = 1523.4567;
    r.realHa = 0;
    r.baseHa = r.drawingHa;
    const double b = r.baseHa;
    const QString rl = QStringLiteral("Reserva Legal"), app = QStringLiteral("APP"),
                  other = QStringLiteral("Outras Feições");
    // The totals are typed in, not summed, so a changed figure must be carried through by hand:
    // 45.6789 + 12.5 = 58.1789, 1012.3457 + 150.25 = 1162.5957, and 290.1234 + 58.1789 + 1162.5957
    // = 1510.898.
    r.lines = {
        line(0, rl, rl, -1, b),
        line(1, rl, QStringLiteral("Reserva Legal (20% — Lei nº 12.651/2012)"), 290.1234, b),
        line(2, rl, QStringLiteral("⚠ VN em APP excluída da RL: 45,6789 ha | VN efetiva usada: 290,1234 ha"), -1, b),
        line(3, rl, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), 14.5679, b),
        line(0, app, app, -1, b),
        line(1, app, QStringLiteral("APP com Vegetação"), 45.6789, b),
        line(1, app, QStringLiteral("APP sem Vegetação (a recompor)"), 12.5, b, true),
        line(1, app, QStringLiteral("APP Total"), 58.1789, b),
        line(0, other, other, -1, b),
        line(1, other, QStringLiteral("Vegetação Nativa (fora da RL e da APP)"), 0, b),
        line(1, other, QStringLiteral("Área Agricultável"), 1012.3457, b),
        line(1, other, QStringLiteral("Pasto"), 150.25, b),
        line(5, other, QStringLiteral("Total Outras Feições"), 1162.5957, b),
        line(6, QString(), QStringLiteral("Total classificado (Reserva Legal + APP + Outras Feições)"), 1510.898, b),
    };
    r.classifiedHa = 1510.898;
    // 1523.4567 - 1510.898 leaves 12.5587, the figure remainingHa repeats.
    r.residualHa = b - r.classifiedHa;
    r.remainingHa = 12.5587;
    r.overlaps = {{QStringLiteral("Área Agricultável"), QStringLiteral("Pasto"), {QStringLiteral("Área Agricultável")},
                   {QStringLiteral("Pasto")}, 2.3456}};
    r.rlByRule = true;
    return r;
}

}  // namespace TableFixture
