#pragma once
// The drawing the Gerar Tabela suites start from: every layer the default table
// configuration names, plus the given ones, and a 1000 m x 1000 m perimeter
// (100 ha) at UTM magnitudes in zone 23.
#include "standin/DrawingBuilder.h"
#include "landuse/LandTable.h"

#include <QStringList>

namespace TableFarm {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

inline Standin::DrawingBuilder build(const QStringList& extraLayers = {})
{
    Standin::DrawingBuilder b;
    b.zone(23);
    for (const QString& l : QStringList{"Perimetro", "Reserva Legal", "Vegetação Nativa", "APP", "APP com Vegetação",
                                        "APP sem Vegetação"})
        b.layer(l);
    for (const LandTable::OtherRow& row : LandTable::Config::defaultOthers())
        for (const QString& l : row.layers)
            b.layer(l);
    for (const QString& l : extraLayers)
        b.layer(l);
    b.rect("Perimetro", E0, N0, 1000, 1000);
    return b;
}

}  // namespace TableFarm
