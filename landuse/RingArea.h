#pragma once
// Areas of unions and differences of rings, measured by a horizontal scan line.
//
// Semantics shared by every function here:
// - each ring is filled by the even-odd rule on its own (a part a ring covers
//   twice is outside it);
// - the rings of one list are united, never subtracted from each other; a hole
//   counts only where the caller puts it into the other list;
// - a ring ends at its first vertex; no closing side is added;
// - vertices with a non-finite coordinate are dropped.
// The integral is exact up to rounding: sides are active for whole slabs between
// side-end ordinates, slabs are split where two sides cross, and everything is
// computed relative to a local origin so that UTM magnitudes lose nothing.
//
// Cost: the active sides stay in order along the scan line from event to
// event, so a measure costs about (sides + crossings) times the logarithm of
// the active count, however deep the overlaps. A level side, and a ring whose
// sides change at several places at one ordinate, also cost the sides between
// the places; a ring left open costs a sweep of the line per piece while it is
// open. Crossings grow with the square of the density, so parcels packed ever
// tighter into one square would cost quadratically. A measure of 256 rings or
// more, none left open, most of them within one half of the measured box and
// their boxes 16 deep or more over the box they crowd into, is taken in
// windows instead (Cover, in RingArea.cpp): a window wholly inside one ring of
// B adds nothing, one wholly inside a ring of A adds its area less what B
// covers of it, and only a window that sides cross and no ring holds is halved
// again or, once few sides cross it, scanned with them clipped to it. Its
// figures are those of the one scan up to rounding. Measured on the table
// bench (first computation, one thread; bench_tablescale.cpp has every row):
// the ordered scan took nested at 12,500 / 25,000 / 50,000 parcels from 0.38 /
// 3.2 / 17.1 s to 0.41 / 1.4 / 3.3 s, corner from 4.2 / 17.3 / 87 s to 2.0 /
// 7.7 / 42 s, its crossings 1.3e7 at 12,500 and 5.3e7 at 25,000 (a
// computation and a recomputation); deep-nest at 2,000 0.71 -> 0.067 s, comb
// at 50,000 2.99 -> 2.27 s, spread as before within the noise. The windows
// take corner from 2.5-2.9 / 9.1-11.5 / 39-48 s to 0.8-1.0 / 1.3-2.0 /
// 3.9-4.7 s (50,000 / 12,500 4.7-4.8, was 14-17). Nested parcels lie 3 to
// 12 deep: they are scanned as before, and still grow with their crossings;
// the table leaves out of its lists the rings another ring of the list holds
// (liesInside), which takes most of those crossings away before any scan.
#include "UsageTable.h"
#include "formats/BoxTree.h"
#include "formats/EdgeIndex.h"
#include "formats/Geometria.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace UsageTable {

// Area of (union of a) minus (union of b), in square metres. Either list may be empty.
double uncoveredArea(const Rings& a, const Rings& b);

}  // namespace UsageTable

namespace LandTable {

// A drawing's polylines by layer, each layer's in drawing order, its key
// (UsageTable::normalize) and whether it is switched on found once. A caller
// asking rings() of one drawing for several layers gives it this, so that each
// call reads its own layers' polylines rather than every polyline of the
// drawing: after an edit, the table's kept measures leave little else to do.
// Refers to nothing; made of the input as it is when made.
class PolylinesByLayer {
public:
    explicit PolylinesByLayer(const UsageTable::Input& input);
    // The numbers of the polylines on switched-on layers whose key is one of `keys`, ascending.
    std::vector<int> on(const QStringList& keys) const;

private:
    struct Layer {
        QString key;
        bool on = false;
        std::vector<int> polylines;
    };
    std::vector<Layer> m_layers;
};

// The closed rings of the switched-on polylines whose layer has the key of one of
// the given names, in drawing order. Vertices that are not measurable
// (Geometria::measurable) are dropped first, and each polyline that loses one adds 1
// to *unmeasurableCount (when given). A polyline is then closed when what remains has
// at least 4 vertices and its ends lie within 0.01; its last vertex is made an exact
// copy of the first. Every other polyline on those layers adds 1 to *openCount
// (when given). Blank names are ignored; with none left nothing is counted.
// `byLayer`, when given, is made of this input and spares reading the other layers.
// `taken`, when given, is called with each ring as it is appended, while its
// vertices are still in the processor's cache: a caller that reads every ring
// again (to hash it) spares a second trip to memory per ring, a good part of
// what an edit costs on tens of thousands of parcels.
UsageTable::Rings rings(const UsageTable::Input& input, const QStringList& layers, int* openCount,
                        int* unmeasurableCount = nullptr, const PolylinesByLayer* byLayer = nullptr,
                        const std::function<void(const UsageTable::Ring&)>& taken = {});

}  // namespace LandTable

namespace LandTable::detail {

using RingList = UsageTable::Rings;
struct RingScan;

// Area of the union of the rings; 0 for an empty list.
double unionArea(const RingList& rings);
// Area of the intersection of the two unions; 0 when either list is empty, never negative.
double interArea(const RingList& a, const RingList& b);
// Copies of all rings of the given lists, list after list. Uniting happens in the measures.
RingList join(const std::vector<const RingList*>& lists);

// Whether the even-odd fill of `inner` lies wholly inside that of `outer`, so
// that it adds nothing to a union holding both; both closed (the last vertex a
// copy of the first), outerBox outer's box. True only when no side of inner
// crosses or touches a side of outer and inner's first vertex lies inside
// outer by the one point-in-ring rule (formats/EdgeIndex): inner's sides then
// lie in one face of outer's, a face that holds no point of outer and so none
// of inner's fill outside it, and the face lies inside outer. Where the
// rounding of a side's turn leaves a side's place or that vertex's in doubt
// the answer is false, so a true answer is exact. A ring touching outer, or
// lying inside a ring traced twice (whose fill is empty), is not inside.
// `index`, when given, holds outer's sides alone and is searched instead of
// reading them all. Pure function of its arguments; cannot fail.
bool liesInside(const UsageTable::Ring& inner, const UsageTable::Ring& outer, const Geometria::Box& outerBox,
                const Geometria::EdgeIndex* index = nullptr);

// A ring list prepared once for many measures: its sides, their ordinates and the
// bounding boxes are built and sorted in the constructor and reused by every call.
// The plain functions above are exactly these calls on freshly prepared sets, so
// results are bit-identical whichever form a caller uses.
class RingSet {
public:
    RingSet() = default;
    explicit RingSet(const RingList& rings);

    // No side that is not horizontal: every measure of this set is 0.
    bool isEmpty() const { return m_edges.empty(); }

    // One side that is not horizontal, lower end first, in drawing coordinates.
    struct Edge {
        double yLow;
        double yHigh;
        double xLow;
        double xHigh;
        int ring;
    };

    // Distinct side-end ordinates, ascending.
    const std::vector<double>& ordinates() const { return m_ys; }
    // Of every ring with a finite vertex.
    const Geometria::Box& box() const { return m_box; }
    // One per ring, in ring order; empty for a ring with no finite vertex.
    const std::vector<Geometria::Box>& ringBoxes() const { return m_boxes; }

private:
    std::vector<Edge> m_edges;  // by yLow ascending
    std::vector<Edge> m_byRing;  // the same, ring after ring, each ring's by yLow ascending
    std::vector<int> m_ringStart;  // per ring and one more: where its sides start in m_byRing
    std::vector<double> m_ringTallest;  // per ring: its greatest yHigh - yLow
    std::vector<bool> m_ringClosed;     // per ring: its last finite vertex is its first
    std::vector<bool> m_ringLevel;      // per ring: it has a level side, not among its sides
    std::vector<double> m_ys;
    std::vector<Geometria::Box> m_boxes;  // one per ring, in ring order
    Geometria::Box m_box;

    friend struct RingScan;
};

// A ring list held as the prepared sets of its parts (any split of its rings into
// lists), so that a list whose parts are prepared already needs no set of its own.
//
// As the subtracted set B of a measure, only its rings whose boxes meet the
// measured set's box take part, found through a tree of the rings' boxes: their
// sides, and their side ends as the ordinates that cut the slabs. Of a ring
// taller than the measured set only the sides within its height are read. So a measure
// depends on the measured rings and on the rings of B that meet their box
// alone, whatever else B holds and however B is split into parts, and it costs
// what those rings cost, not what the whole list does.
// Measured as A, it gives what the whole list's set gives, as the local origin
// and the slabs are those of the whole list.
class RingSetParts {
public:
    RingSetParts() = default;
    // The parts are not copied: each must outlive this object.
    explicit RingSetParts(std::vector<const RingSet*> parts);

    // One ring of a part: the part's number in the constructor's list, the ring's there.
    struct RingRef {
        int part;
        int ring;
        bool operator==(const RingRef& o) const { return part == o.part && ring == o.ring; }
    };
    // The rings whose boxes meet `box`, by part and ring ascending.
    std::vector<RingRef> meeting(const Geometria::Box& box) const;

    // Area of (union of a) minus (union of every part), in square metres.
    double uncoveredFrom(const RingSet& a) const;
    // The same, given meeting(a.box()).
    double uncoveredFrom(const RingSet& a, const std::vector<RingRef>& meeting) const;
    // Non-empty parts only.
    const std::vector<const RingSet*>& parts() const { return m_parts; }
    // The part of that number in the constructor's list.
    const RingSet* given(int part) const { return m_given[size_t(part)]; }
    // Of all parts, distinct, ascending.
    const std::vector<double>& ordinates() const;
    // The side ends of the given rings within [lo, hi], distinct, ascending, into out.
    void ordinates(const std::vector<RingRef>& rings, double lo, double hi, std::vector<double>& out) const;
    // Of all parts.
    const Geometria::Box& box() const { return m_box; }

private:
    std::vector<const RingSet*> m_given;  // as given, empty ones too
    std::vector<const RingSet*> m_parts;
    mutable std::vector<double> m_ys;  // of all parts, distinct, ascending
    mutable bool m_ysMerged = false;
    Geometria::Box m_box;  // of all parts
    std::vector<RingRef> m_rings;  // every ring with a box
    Geometria::BoxTree m_tree;     // of m_rings' boxes

    friend struct RingScan;
    friend double uncoveredArea(const RingSetParts& a, const RingSetParts& b);
};

double uncoveredArea(const RingSetParts& a, const RingSetParts& b);
double unionArea(const RingSetParts& set);
// The part between the ordinates lo and hi of the area of (union of the given
// rings of a) minus (union of the given rings of b), in square metres, the
// rings numbered in the order given; a ring left out must not reach the band.
// A pure function of those rings' data, in that order, and of lo and hi: the
// local origin is the band's bottom at the least abscissa of the rings of a.
// Cut at some of its own ordinates, a measure is the sum of its bands up to
// rounding.
double uncoveredBetween(const RingSetParts& a, const std::vector<RingSetParts::RingRef>& ringsOfA,
                        const RingSetParts& b, const std::vector<RingSetParts::RingRef>& ringsOfB, double lo, double hi);

double uncoveredArea(const RingSet& a, const RingSet& b);
double unionArea(const RingSet& set);
double interArea(const RingSet& a, const RingSet& b);

}  // namespace LandTable::detail
