#pragma once
// What the user entered for Inserir APP (springs, traced watercourses, the three distances)
// and the raw buffer pieces they give, before any union or clipping; and the perimeter-ring
// rule by which the APP and road dialogs read the property perimeter from a drawing.
#include "RoadBuffer.h"

#include <QPointF>
#include <QString>
#include <QVector>

class ZavriDesenho;

struct AppPlan {
    QVector<QPointF> springs;     // click order
    RoadBuffer::Rings streams;    // open polylines, order of entry
    double springRadius = 50.0;   // m around each spring
    double distance = 30.0;       // m on each side of a watercourse, from its margin
    double bedWidth = 0.0;        // m; half of it on each side of the traced axis

    // A circle per spring, then the round buffer of every watercourse of at least two points
    // at half the bed width plus the distance, in that order. Pure; cannot fail.
    RoadBuffer::Rings pieces() const;
    // The two halves of pieces(): the circles (they follow springRadius alone) and the strips
    // (they follow distance and bedWidth alone).
    RoadBuffer::Rings springPieces() const;
    RoadBuffer::Rings streamPieces() const;
};

// The closed polylines of the perimeter layer, each without its closing point: objects with
// more than 3 points whose ends lie within 0.01, on a switched-on layer whose name has the
// same UsageTable::normalize key as `perimeterLayer` (the key, not the spelling: the table
// window accepts "Perímetro" for a configured "Perimetro", and so must every dialog that
// clips to it). Vertices that cannot be measured are dropped as every command drops them
// (verdantiPontos), and *damaged (when given) counts the objects that lost any. None for a null
// drawing or a blank name.
RoadBuffer::Rings perimeterRings(ZavriDesenho* drawing, const QString& perimeterLayer, int* damaged = nullptr);
