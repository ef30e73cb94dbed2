#pragma once
// Transverse Mercator for the southern UTM zones on the GRS 1980 ellipsoid
// (SIRGAS 2000), the projection the host's drawings are in.
#include <QPointF>

namespace Standin {

// (longitude, latitude) in degrees to (easting, northing) in metres of the
// southern zone `zone` (false northing 10000000). Krüger's series to the sixth
// order in n: sub-millimetre across the zone and well beyond its edges.
QPointF lonLatToUtmSouth(const QPointF& lonLat, int zone);

}  // namespace Standin
