#pragma once
// Holes round one point, the layout where a keyhole ring passes one point once for each hole:
// shared by the keyhole suite and its benchmark, so that both measure the same shape.
#include "formats/Geometria.h"

#include <cmath>

// `holes` thin triangles round c, each touching it with one corner and no other ring, between
// the angles `from` and `to`, reaching out between 0.5 and 1 times `radius`; counter-clockwise.
inline Geometria::Rings fanAt(QPointF c, double radius, int holes, double from = 0, double to = 2 * Geometria::kPi)
{
    Geometria::Rings out;
    const double step = (to - from) / holes;
    for (int k = 0; k < holes; ++k) {
        const double a = from + k * step, r = radius * (0.5 + 0.5 * ((k * 7919) % 1000) / 1000.0);
        const double a1 = a + 0.1 * step, a2 = a + 0.9 * step;
        out << Geometria::Ring {c, c + r * QPointF(std::cos(a1), std::sin(a1)), c + r * QPointF(std::cos(a2), std::sin(a2)), c};
    }
    return out;
}
