#pragma once
// The round buffer of a line drawn as the envelope of its circles and offset sides, for lines that
// run one way. GEOS's builder nodes every offset segment of a line against the others: on a GPS
// track, whose jitter turns every joint a little either way, the offsets on the inner side of each
// joint loop back across tens of their neighbours', and the noding of those loops was nearly all of
// an APP strip's time. A stretch whose every segment heads within 75° of one direction crosses
// each line across that direction once, so the buffer meets each such line in one interval: its
// outline is the highest and the lowest of the circles round the vertices and the sides moved out
// by the radius, taken as functions along the direction, which no loop ever enters.
#include <vector>

namespace Geometria {

// The outlines of the round buffer (round joins and ends) of the line `xy` (x, y pairs, no two
// consecutive points the same), one closed ring of x, y pairs for each stretch it is cut into where
// its headings would span more than 150°; consecutive stretches share a point, whose circle both
// hold, so the union of the rings is the buffer of the whole line. Arcs are chords between points
// on the circle, evenly spaced from one point where the envelope passes from one circle or side to
// the next to the following one, no two more than a quarter circle over `quadrantSegments` apart
// round the centre. Each ring is simple. Empty when the line folds back so often that its
// stretches would be many short ones (a zigzag, a line traced back over itself), which the caller
// buffers as before, or when it has fewer than two points. Pure; cannot fail.
std::vector<std::vector<double>> sweptBuffers(const std::vector<double>& xy, double radius, int quadrantSegments);

}  // namespace Geometria
