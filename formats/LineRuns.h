#pragma once
// A line cut into runs before it is buffered. GEOS nodes every arc and offset segment of one
// line together, so a line that folds over itself within its buffer's reach (a dense zigzag, a
// GPS track that wandered while standing still, a river whose bends are tighter than its APP
// strip) costs far more than the square of its length; the buffers of short runs, united once,
// cost near-linear time.
#include "Geometria.h"

namespace Geometria {

// The line cut into runs for buffers that reach `reach` from it (a strip's half width, a round
// buffer's radius). A run ends after 256 segments; or before the segment that would take its
// turning past a full circle for every two reaches of its length (and one more), arcs then
// crowding within a reach of each other; or before the segment that would make its path longer
// than 8 times its box's diagonal plus two reaches, the run then folding back on itself.
// With round ends the turning is the span of the headings the run has swept plus every turn past
// a right angle, which counts whole and leaves the heading. A GPS track's jitter turns every joint
// a little either way: summed, those turns cut the bench's shaky 20,000-vertex river at 30 m into
// 439 runs, whose buffers held 203,189 vertices, most of them the runs' round ends lying within
// their neighbours; its span stays that of the river's own bends, and the river goes in 79 runs
// of 103,640 vertices. GEOS's builder takes a little longer a segment on a long jittered run
// (measured 0.70 s for all 439 runs, 0.98 s for the 79), far less than the union saves. A spiral
// still sweeps its full circles and a zigzag counts every fold as before. Flat ends sum every
// turn. Consecutive runs share a point
// for round `ends`, whose two circles there cover the join, and a segment for flat ones, so every
// inner vertex keeps its join in one run: the union of the runs' buffers is the buffer of the
// whole line. No run ends where it
// starts (its two ends within kSamePoint): GEOS buffers such a line as a ring, both sides of
// its outline only, and a ring that runs back over itself loses area. A line that needs no cut
// comes back as one run. Points with a non-finite coordinate are dropped first and points
// within kSamePoint of the one kept before them are one point, as the buffers clean them; a line
// left with one point is one run of it, with none no run. Pure; cannot fail.
Rings runsOf(const Ring& line, double reach, Cap ends);

}  // namespace Geometria
