#pragma once
// The geometry of the APP and road buffers: circles around springs, round buffers along
// watercourses, road strips, the centre line of a trace drawn partly along a side, the
// stretching of a trace's ends across the property perimeter, unions and clipping.
//
// Rings are lists of points in drawing metres (x east, y north) given WITHOUT a repeated
// closing point; a "line" is a Ring read as an open polyline. Every function is pure, takes
// its inputs by value or constant reference, never fails and never throws: degenerate input
// gives an empty result.
//
// The booleans (unite, roundBuffer, clipToPerimeter, a strip whose outline runs over itself)
// are exact, done by GEOS through Geometria. Separate pieces come back as separate rings; a
// piece with holes comes back as ONE ring that runs around the outside and then around each
// hole along a cut that crosses no other edge, because in a drawing a ring inside another adds
// area instead of removing it. Rings of 1e-4 m² or less (Geometria::area, wherever they lie)
// are dropped.
// The start vertex and direction of the rings such a boolean returns are GEOS's.
#include <QPointF>
#include <QVector>

#include <cstddef>

namespace RoadBuffer {

using Ring = QVector<QPointF>;
using Rings = QVector<Ring>;

// Where a road lies relative to the line the user drew, in the drawing direction.
enum Side : int {
    Axis = 0,   // the line is the road's axis: half the width on each side
    Left = 1,   // the road lies to the left of the line, which is its right edge
    Right = 2,  // the road lies to the right of the line, which is its left edge
};

// The sum of the segment lengths; 0 with fewer than 2 points.
double length(const Ring& line);

// Counter-clockwise ring of 64 to 2048 vertices whose chords stay within 2 mm of the circle,
// starting due east of the centre; empty when the radius is not greater than 0.
Ring circle(const QPointF& centre, double radius);

// The line shifted sideways by `distance` (positive = to the left) with mitred joints, bevelled
// where the miter would reach beyond 4 × |distance|; empty with fewer than 2 distinct points.
Ring offsetLine(const Ring& line, double distance);

// The road's centre line of a trace whose segments were drawn on the axis or along a side
// (one Side per segment; missing entries count as Axis); empty with fewer than 2 distinct points.
Ring axisOfMixed(const Ring& line, const QVector<Side>& sides, double width);

// 1 when only the left side of segment `segment` lies inside the perimeter, 2 when only the
// right side does, 0 otherwise (both, neither, or no such segment).
int insideSide(const Ring& line, std::size_t segment, double width, const Rings& perimeter);

// The line without repeated points, its ends stretched across the perimeter edge where they
// lie within maxGap of it, far enough that clipping cuts the strip flush with the edge.
Ring extendEnds(const Ring& line, double width, const Rings& perimeter, double maxGap);

// Rings covering the union of the rings; fewer than 2 rings are returned as given.
Rings unite(const Rings& rings);

// The round-capped, round-joined buffer of the line at `radius`, its arcs' chords within 2 mm
// of the true arcs; a single point gives its circle alone; empty for a radius not greater than
// 0 or an empty line.
Rings roundBuffer(const Ring& line, double radius);

// The union of the round buffers of the lines at `radius` (as roundBuffer makes each) and the
// rings, in one union; an empty list when the union fails.
Rings roundBuffersWith(const Rings& lines, double radius, const Rings& rings);

// Each ring intersected with the union of the perimeter rings: a ring wholly inside is kept
// point for point, one wholly outside disappears; with no perimeter every ring is kept.
Rings clipToPerimeter(const Rings& rings, const Rings& perimeter);

// The road strip of `width` along the line on the given side: every segment's full-width
// rectangle and, at each joint, the wedge on the outer side of the turn up to the miter point
// (or the chord between the corners, where the miter reaches beyond 4 × the outer offset). Where
// the outline of the strip is simple it is that ring, as offsetLine's sides give it; otherwise
// the union of those pieces. Empty with fewer than 2 distinct points or a width
// not greater than 0.
Rings roadPolygons(const Ring& line, double width, Side side);

}  // namespace RoadBuffer
