#pragma once
// Polygon booleans on rings in drawing metres, done by GEOS.
//
// Rings in: each ring is one polygon outline, filled by the even-odd rule on
// its own (a ring that crosses itself is taken apart into the pieces it
// encloses); the rings of one list are united, so a ring drawn inside another
// adds nothing and never cuts a hole. A ring need not repeat its first point.
// Points with a non-finite coordinate are dropped, and points within 1e-6 of
// the previous one are one point; a ring left with fewer than 3 points, or
// enclosing no area, adds nothing.
//
// Rings out: the pieces of the result, each as its outer ring followed by its
// holes. Outer rings run counter-clockwise (positive shoelace area), holes
// clockwise (negative), so the sum of the signed shoelace areas is the area of
// the result, and a new counter-clockwise ring starts the next piece. Every
// ring is closed (its last point is an exact copy of the first) and has at
// least 4 points. A caller shows the result by filling all rings together as
// one shape, with either the even-odd or the non-zero winding rule: both leave
// the holes empty. Pieces that only touch stay separate pieces, and no piece
// is joined to another by a zero-width bridge.
//
// Exactness. Every overlay here (union, intersection, difference, the pairing of
// intersectOdd, the union of the buffers, and the noding of a ring that crosses
// itself) runs on GEOS's snap-rounding overlay with a fixed grid of 2^-29 m (1.9e-9 m),
// laid at the call's own origin (the first finite input point, rounded to whole metres;
// coordinates are taken relative to it, so UTM magnitudes cost no digits). GEOS's
// floating-point overlay, called once on many pieces, has dropped or added whole pieces
// without a word; on a fixed grid every crossing is rounded to a grid point, so the
// noding is consistent and the overlay cannot lose its way. The grid is a million times
// finer than the 2 mm chord of the arcs and 1,000 times coarser than the rounding of a
// double at 10 km from the origin (1.8e-12 m); at UTM magnitudes the drawing's own
// coordinates are rounded at about 1e-9 m, so a result moves by no more than the drawing
// already does. The grid is a power of two and the origin whole, so every grid point is
// a double once the origin is added back (below 2^24 m, all of UTM): a result reaches the
// drawing exactly as GEOS made it valid. On a grid of 1e-9 m the points fell between the
// doubles of N 7400000 (9.3e-10 m apart) and moved by up to half of that, and a sliver or
// a spike a step or two wide came out crossing itself. A sliver thinner than the grid is
// snapped flat and left out.
// The outline of one round buffer (bufferEachLine) is drawn here, a stretch at a time, as
// the envelope of its circles and moved sides (SweptBuffer.h), where its line folds back
// seldom; elsewhere, and for every other buffer, it is GEOS's own buffer builder, which
// nodes its curves with its own fallback to a coarser grid. The union of several buffers
// is an overlay as above. A union first groups its pieces by boxes that chain together
// (boxes apart by more than a few grid steps part the groups): each group is one overlay, a lone piece is
// its own union, and the groups' results lie apart. The union of buffers (bufferEachLine) takes its
// pieces instead into classes whose members' boxes lie apart, each class one valid multipolygon, and
// unites the classes two at a time, the two with the fewest vertices first: a line's runs, each
// overlapping only its neighbours along the line, fall into a few classes, so each vertex is noded a
// few times, not once at every level of a cascade over all pieces. A difference takes from each piece of
// the first union only the pieces of the second whose boxes meet it; those without holes
// lying inside it farther than a few grid steps from its outline, when no other crosses it,
// become its holes as they are. Pieces of the first union within a few grid steps of each
// other, when one of them is crossed, go through one overlay together.
//
// Checks. Each overlay's area is then held against its inputs' areas: a union holds
// no less than its largest piece and no more than all pieces together; an
// intersection no more than the smaller input; a difference a - b no more than a
// and no less than a less b (a symmetric difference no less than |a - b|, no more
// than a + b); a ring's noded faces, joined, exactly what the faces hold. Each bound
// is widened by twice the grid times the outlines' length and 1e-9 of the areas,
// which is what the snapping and the sums may move. A result outside its bounds is
// refused as a failure, with the figures in *error.
//
// Failures are returned: an empty list and, when given, *error filled (it is
// left untouched on success), in Portuguese, "Não foi possível calcular a
// geometria: " and the reason. An empty input is no failure.
#include <QPointF>
#include <QString>
#include <QVector>

#include <cmath>
#include <functional>
#include <limits>

namespace Geometria {

using Ring = QVector<QPointF>;
using Rings = QVector<Ring>;

// The shoelace area of a ring taken cyclically (its closing side implied, a repeated
// closing point adding nothing), positive counter-clockwise. Every product is taken
// relative to the ring's first point, so a ring measures the same at E 500000 N 7400000
// as at the origin. 0 below three points. The one ring area of the module: pure, cannot fail.
double signedArea(const Ring& ring);
// |signedArea|.
double area(const Ring& ring);

// The axis-aligned bounding box of points. Empty (and meeting nothing) until a point is
// added; a non-finite coordinate is never taken in. The one bounding box of the module.
struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(const QPointF& p);
    void add(const Box& b);
    // The boxes overlap or touch.
    bool meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    // Whether o lies within this box, its edges on or inside ours.
    bool holds(const Box& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};
Box boxOf(const Ring& ring);
Box boxOf(const Rings& rings);

// Whether a vertex can be measured: both coordinates finite and within 1e9 m, beyond any
// drawing in metres (squares of larger ones overflow the area sums). Vertices that fail
// are dropped wherever rings are measured or written, as if they were not there.
inline bool measurable(const QPointF& p)
{
    return std::abs(p.x()) <= 1e9 && std::abs(p.y()) <= 1e9;  // false for NaN too
}

// The very same point. Not QPointF's ==, which compares to 1e-12 of the coordinates: at a
// northing of 7,400 km it takes two corners 7 µm apart for one.
inline bool samePoint(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }

// The polyline without its vertices that cannot be measured, the one reading of damaged
// vertices for every command. A ring whose first vertex went (and with it its closing copy,
// the same value) keeps its remaining ends joined, so it still closes; an open line stays
// open. *dropped (when given) is set to whether any vertex went. Pure function of its
// arguments; cannot fail.
Ring measurablePoints(const Ring& raw, bool* dropped = nullptr);

// Pi, for the module's arcs and turns: M_PI is not standard C++ (MSVC hides it behind
// _USE_MATH_DEFINES), and std::numbers::pi is C++20.
constexpr double kPi = 3.14159265358979323846;

// Points this close are one point wherever a line or a ring is cleaned.
constexpr double kSamePoint = 1e-6;
// The two ends of a polyline this close close it.
constexpr double kCloseEnds = 0.01;
// Whether a drawing's polyline is a closed ring: at least 4 points and its ends within
// kCloseEnds. The one closure rule of the module: pure, cannot fail.
bool isClosed(const Ring& points);

// The union of all rings.
Rings unite(const Rings& rings, QString* error = nullptr);
// The union of `a` minus the union of `b`.
Rings subtract(const Rings& a, const Rings& b, QString* error = nullptr);
// The part common to the union of `a` and the union of `b`.
Rings intersect(const Rings& a, const Rings& b, QString* error = nullptr);
// The part common to the union of `a` and the region covered by an odd number of the rings
// of `b` (the even-odd rule across the whole list): rings of `b` that overlap cancel where
// they overlap, so a ring lying inside another cuts a hole. Maps hand over outer rings and
// holes alike, unmarked, in this form.
Rings intersectOdd(const Rings& a, const Rings& b, QString* error = nullptr);

// The union of the rings `a` minus the union of the rings `b` together with the pieces
// `bPieces`, given in the form the functions here return (each outer ring counter-clockwise
// followed by its clockwise holes), so a result taken away keeps its holes: a clockwise ring is
// a hole of the counter-clockwise ring before it, and one before any outer ring adds nothing.
// The pieces may overlap each other and the rings (results of several calls put together).
Rings subtractWithPieces(const Rings& a, const Rings& b, const Rings& bPieces, QString* error = nullptr);

// The line ends of bufferLines.
enum class Cap { Round, Flat };

// The area within `distance` of the open polylines `lines`, united: round joins, the given
// ends, `quadrantSegments` straight segments per quarter circle (at least 1). Points are
// cleaned as for rings; a line left with one point adds its circle with round ends and
// nothing with flat ones. Flat ends give each line's stroke, every segment's rectangle and
// every joint's outer fill: a line with a segment shorter than the distance times the sine of
// a turn at either of its ends (past a right angle, the tangent of half the turn), where GEOS's
// own outline can leave out part of the stroke (what reaches past a short end segment's cap, a
// stretch folding back over it, the fill of a joint turning back), is the checked union of those
// pieces instead. A distance of 0 or less, or not finite, gives an empty result.
Rings bufferLines(const Rings& lines, double distance, Cap cap, int quadrantSegments, QString* error = nullptr);

// The union of the round-ended, round-joined buffers of the open polylines `lines`, each
// buffered on its own (points cleaned as for rings, a line left with one point giving its
// circle) and the buffers united in one union. Unlike bufferLines, the lines' outlines are never
// noded together: lines that overlap many times over (the stretches of one dense line) cost the
// union of their buffers, not the crossings of all their arcs at once. Same arguments otherwise.
Rings bufferEachLine(const Rings& lines, double distance, int quadrantSegments, QString* error = nullptr);
// bufferEachLine with the rings `rings` (read as for unite) taken into the same union: areas made
// of buffers and other shapes cost one union, not a union of the buffers united again.
Rings bufferEachLineWith(const Rings& lines, double distance, int quadrantSegments, const Rings& rings,
                         QString* error = nullptr);

// A result of the functions above (outer rings each followed by their holes) in the form a
// drawing holds, where every closed polyline is a filled area: one ring per piece, running
// around the outside and then around each hole, reached along a cut that is walked there and
// back. Each cut joins a hole's vertex to a vertex it sees through the filled area and touches
// the other rings only at its ends, decided exactly in the coordinates given; a hole that touches
// the ring built so far at a point is joined there, without a cut. O(n log n) in the vertices,
// however they are laid out. Pieces without holes come back as they were. Each ring is closed,
// counter-clockwise, and its shoelace area is the piece's net area. Cannot fail.
Rings keyholed(const Rings& pieces);

// keyholed, for pieces read in other coordinates than those the ring is written in (a registry
// polygon in degrees, drawn in metres), `map` taking each point across: rings that touch are
// joined at the touching point in the coordinates given, where it is one point, and stay joined
// there after the mapping (a side that a vertex of another ring lies on, or all but on as
// withNearPointsShared takes it, gets that point as a vertex, so once mapped it bends there rather
// than pass beside it on either hand); the cuts are made after it, so they cross nothing in the coordinates written. The
// mapping is assumed to keep each ring's direction (as UTM does).
Rings keyholedMapped(const Rings& pieces, const std::function<QPointF(const QPointF&)>& map);

// The rings, bound for the coordinates `map` takes them to (a registry's degrees drawn in metres,
// the drawing's metres written in degrees; none: they stay as they are), where a vertex of one
// ring lies within reach of a side of another ring, away from the side's ends, with that vertex
// made a vertex of the side as well, at its place along it. A side's reach is a micrometre (in
// the given units, one of the two being metres) and, once mapped, how far its middle lands off the
// straight line between its mapped ends, up to the arcs' 2 mm chord: that bend is some 9 mm on a
// registry side of a kilometre, in degrees or in metres alike. A vertex within it could fall on
// either hand of the mapped side; shared, the rings touch at one point, the very same in the
// coordinates given and mapped. A vertex farther in than 2 mm from a side bending more is left as
// it is, and can still fall across the mapped side. A ring never
// gets one of its own vertices: it would touch itself. Ring order, directions and repeated closing
// points are kept. O(n log n) in the vertices (BoxTree). Pure; cannot fail.
Rings withNearPointsShared(const Rings& rings, const std::function<QPointF(const QPointF&)>& map = {});

// Whether the pieces, each an outer ring followed by its holes in either direction, make one valid
// (multi)polygon for GEOS in the very coordinates given, as a GIS program reading a file written in
// them judges it (GDAL's IsValid): rings that cross or touch along a line, holes outside their
// ring, pieces that overlap, or a ring of fewer than 4 points are not. Cannot fail; a geometry GEOS
// cannot build is no valid one.
bool isValidPolygon(const QVector<Rings>& pieces);

// The polygons the closed rings of a drawing fill, ring by ring, for files that hold polygons
// with holes (registry, GIS): entry i is what ring i fills by the even-odd rule, as the land-use
// table measures it, in the form of the results above (each outer ring counter-clockwise
// followed by its clockwise holes), empty for a ring that encloses no area. The inverse of
// keyholed: a keyhole ring gives back its piece with the holes as inner rings, and a ring that
// crosses or touches itself gives the pieces it encloses, so the sum of the signed areas of
// entry i is ring i's even-odd area. Every piece is valid for GEOS. Rings are cleaned as for
// the functions above. Failures: an empty list and *error.
QVector<Rings> polygonsOf(const Rings& closedRings, QString* error = nullptr);

}  // namespace Geometria
