/*
 * Turns entered springs and watercourses into raw buffer rings, and separately collects a
 * drawing's closed perimeter polylines as rings for clipping.
 */
#include "AppPlan.h"

#include "formats/Geometria.h"
#include "landuse/UsageTable.h"
#include "module/VerdantiInterno.h"

#include <QHash>

RoadBuffer::Rings AppPlan::pieces() const
{
    return springPieces() + streamPieces();
}

RoadBuffer::Rings AppPlan::springPieces() const
{
    RoadBuffer::Rings out;
    out.reserve(springs.size());
    for (const QPointF& spring : springs)
        out << RoadBuffer::circle(spring, springRadius);
    return out;
}

RoadBuffer::Rings AppPlan::streamPieces() const
{
    RoadBuffer::Rings out;
    // Half the bed carries the measure from the axis to the margin: a bed of 10 m and a distance
    // of 50 m give 55 m.
    const double reach = 0.5 * bedWidth + distance;
    for (const RoadBuffer::Ring& stream : streams)
        if (stream.size() >= 2)
            out += RoadBuffer::roundBuffer(stream, reach);
    return out;
}

RoadBuffer::Rings perimeterRings(ZavriDesenho* drawing, const QString& perimeterLayer, int* damaged)
{
    RoadBuffer::Rings rings;
    const QString key = UsageTable::normalize(perimeterLayer);
    if (!drawing || key.isEmpty())
        return rings;
    // Whether a layer is on is asked under the drawing's own spelling of its name.
    QHash<QString, bool> on;
    for (const QString& name : drawing->layerNames())
        if (UsageTable::normalize(name) == key)
            on.insert(name, drawing->isLayerOn(name));
    // Stops before any vertex is read, so objects on switched-off layers never add to the damage
    // count.
    if (!std::any_of(on.cbegin(), on.cend(), [](bool b) { return b; }))
        return rings;
    for (int i = 0; i < drawing->entityCount(); ++i) {
        if (!on.value(drawing->entityLayer(i), false))
            continue;
        // Read before the closed test, so a damaged open polyline is counted too.
        ZavriRing points = verdantiPontos(drawing, i, damaged);
        if (!Geometria::isClosed(points))
            continue;
        // RoadBuffer joins a ring's last point to its first itself; a repeated point would add an
        // edge of no length.
        points.removeLast();
        rings << points;
    }
    return rings;
}
