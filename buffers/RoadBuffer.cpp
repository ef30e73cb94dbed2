#include "RoadBuffer.h"

namespace RoadBuffer {

double area(const Ring&) { return 0; }
double length(const Ring&) { return 0; }
Ring circle(const QPointF&, double) { return {}; }
Ring offsetLine(const Ring&, double) { return {}; }
Ring axisOfMixed(const Ring&, const QVector<Side>&, double) { return {}; }
int insideSide(const Ring&, std::size_t, double, const Rings&) { return 0; }
Ring extendEnds(const Ring& line, double, const Rings&, double) { return line; }
Rings unite(const Rings& rings) { return rings; }
Rings roundBuffer(const Ring&, double) { return {}; }
Rings clipToPerimeter(const Rings& rings, const Rings&) { return rings; }
Rings roadPolygons(const Ring&, double, Side) { return {}; }

}  // namespace RoadBuffer
