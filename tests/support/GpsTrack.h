#pragma once
// A hand-held GPS track along a road: shared by the geometry suite and the consolidated area's
// benchmark, so that both measure the same shape.
#include "formats/Geometria.h"

#include <cmath>

// A track from `start`: fixes 0.2 to 3 m apart, the heading jittering by a heavy-tailed amount
// (now and then a fix thrown back past a right angle), from a fixed seed.
inline Geometria::Ring gpsTrack(QPointF start, int fixes, unsigned long long seed)
{
    unsigned long long state = seed;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    };
    Geometria::Ring r{start};
    double heading = 0;
    for (int i = 1; i < fixes; ++i) {
        heading += 0.6 * std::tan((next() - 0.5) * 3.0);
        const double step = 0.2 + 2.8 * next();
        r << r.last() + step * QPointF(std::cos(heading), std::sin(heading));
    }
    return r;
}
