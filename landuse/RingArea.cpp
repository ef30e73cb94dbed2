#include "RingArea.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace LandTable::detail {

namespace {

// One side in the local frame of one measure.
struct Side {
    double yLow;
    double yHigh;
    double xLow;
    double xHigh;
    double slope;

    // Exact at both ends, so a side's abscissa at a shared vertex is the vertex itself.
    double xAt(double y) const
    {
        if (y <= yLow)
            return xLow;
        if (y >= yHigh)
            return xHigh;
        return xLow + (y - yLow) * slope;
    }
};

// An entry of the active list: what the slab loop sorts and sweeps, kept small;
// the side itself stays in a pool. Abscissae at the bottom, top and middle of the slab.
struct Active {
    double xb;
    double xt;
    double xm;
    double yHigh;
    int side;
    int ring;  // rings of A come first
};

// The sorted sides of one prepared set, as a scan reads them.
struct Source {
    const RingSet::Edge* edge;
    const RingSet::Edge* end;
    int firstRing;
};

// The sides and event ordinates of the sets are read in place, in their sorted
// order, and moved into the local frame only when they are reached: a measure
// allocates nothing in proportion to the rings, only to the active sides.
class Scan {
public:
    using Edge = RingSet::Edge;

    // The first sources are A's, the others are parts of B; rings are numbered across them.
    Scan(Source* sources, size_t count, const double* ysA, const double* ysAEnd, const double* ysB,
         const double* ysBEnd, double ox, double oy, int ringsOfA, int ringCount);
    // The area, the slabs' terms added bottom up.
    double integrate();

private:
    Source* m_src;
    Source* m_srcEnd;
    const double* m_ys[2];
    const double* m_ysEnd[2];
    double m_ox;
    double m_oy;
    int m_firstB;
    double m_previous = 0;
    bool m_started = false;

    double m_total = 0;

    std::vector<std::uint8_t> m_parity;  // per ring
    std::vector<int> m_count;            // per ring
    std::vector<int> m_last;             // per ring
    std::vector<Side> m_pool;
    std::vector<int> m_free;
    std::vector<Active> m_active;
    std::vector<Active> m_byTop;
    std::vector<Active> m_piece;
    std::vector<double> m_cuts;  // crossing ordinates of one slab
    struct Swap {
        double y;
        int left;  // sides, by their slot in the pool
        int right;
    };
    std::vector<Swap> m_swaps;  // the crossings of one slab
    std::vector<int> m_at;      // per slot in the pool: its position in m_piece
    std::vector<int> m_delta;
    std::vector<int> m_inA;
    std::vector<int> m_inB;

    bool nextOrdinate(double& y);
    void slab(double bottom, double top);
    void enter(double y0);
    double width(const std::vector<Active>& ordered);
    size_t crossedPieces(double bottom, double top, size_t c);
    double sweep(const std::vector<Active>& ordered, bool dropUnpaired, bool* balanced);
};

Scan::Scan(Source* sources, size_t count, const double* ysA, const double* ysAEnd, const double* ysB,
           const double* ysBEnd, double ox, double oy, int ringsOfA, int ringCount)
    : m_src(sources), m_srcEnd(sources + count), m_ys{ysA, ysB}, m_ysEnd{ysAEnd, ysBEnd}, m_ox(ox), m_oy(oy),
      m_firstB(ringsOfA), m_parity(size_t(ringCount), 0), m_count(size_t(ringCount), 0),
      m_last(size_t(ringCount), -1)
{
}

// The next distinct event ordinate of the two sorted lists, in the local frame.
bool Scan::nextOrdinate(double& y)
{
    for (;;) {
        const bool haveA = m_ys[0] != m_ysEnd[0];
        const bool haveB = m_ys[1] != m_ysEnd[1];
        if (!haveA && !haveB)
            return false;
        const int s = (haveA && (!haveB || *m_ys[0] <= *m_ys[1])) ? 0 : 1;
        const double v = *m_ys[s]++ - m_oy;
        if (m_started && v <= m_previous)
            continue;
        m_started = true;
        m_previous = v;
        y = v;
        return true;
    }
}

// Moves every side that starts at or below y0 into the active list.
void Scan::enter(double y0)
{
    for (Source* s = m_src; s != m_srcEnd; ++s) {
        Source& src = *s;
        for (; src.edge != src.end; ++src.edge) {
            const Edge& e = *src.edge;
            const double yl = e.yLow - m_oy;
            if (yl > y0)
                break;
            const double yh = e.yHigh - m_oy;
            if (!(yh > y0))
                continue;
            const Side side{yl, yh, e.xLow - m_ox, e.xHigh - m_ox, (e.xHigh - e.xLow) / (e.yHigh - e.yLow)};
            int slot;
            if (m_free.empty()) {
                slot = int(m_pool.size());
                m_pool.push_back(side);
            } else {
                slot = m_free.back();
                m_free.pop_back();
                m_pool[size_t(slot)] = side;
            }
            m_active.push_back({side.xAt(y0), 0, 0, yh, slot, src.firstRing + e.ring});
        }
    }
}

// Covered width of one scan line, the active sides ordered by xm: each ring is
// inside between its 1st and 2nd crossing, 3rd and 4th, ...; a point counts when
// some ring of A holds it and no ring of B does.
double Scan::width(const std::vector<Active>& ordered)
{
    bool balanced = false;
    const double w = sweep(ordered, false, &balanced);
    if (balanced)
        return w;

    // A ring left open has an odd number of crossings here: its last one pairs
    // with nothing and is dropped, as if the line ended there.
    for (size_t i = 0; i < ordered.size(); ++i) {
        const size_t r = size_t(ordered[i].ring);
        m_parity[r] = 0;
        ++m_count[r];
        m_last[r] = int(i);
    }
    const double kept = sweep(ordered, true, &balanced);
    for (const Active& a : ordered) {
        m_parity[size_t(a.ring)] = 0;
        m_count[size_t(a.ring)] = 0;
    }
    return kept;
}

double Scan::sweep(const std::vector<Active>& ordered, bool dropUnpaired, bool* balanced)
{
    int inA = 0;
    int inB = 0;
    double w = 0;
    for (size_t i = 0; i < ordered.size(); ++i) {
        if (i > 0 && inA > 0 && inB == 0)
            w += ordered[i].xm - ordered[i - 1].xm;
        const size_t r = size_t(ordered[i].ring);
        if (dropUnpaired && (m_count[r] & 1) && m_last[r] == int(i))
            continue;
        std::uint8_t& p = m_parity[r];
        p ^= 1;
        (ordered[i].ring < m_firstB ? inA : inB) += p ? 1 : -1;
    }
    *balanced = inA == 0 && inB == 0;
    return w;
}

// Every side end is an event, so a side is active for whole slabs: from the slab
// whose bottom is its lower end to the slab whose top is its upper end. Inside a
// slab the sides are straight; where none cross, the covered width is linear in y
// and its value at the middle times the height is the exact area of the slab.
// Where sides cross, the slab is cut at the crossings first.
double Scan::integrate()
{
    double bottom = 0;
    if (!nextOrdinate(bottom))
        return 0;
    for (double top = 0; nextOrdinate(top); bottom = top)
        slab(bottom, top);
    return m_total;
}

void Scan::slab(double bottom, double top)
{
    std::vector<double>& cuts = m_cuts;
    // A side that goes on starts this slab where it ended the last one.
    // Every side then takes its abscissae at the top and the middle.
    // (Moved first and changed in place: a narrow store followed by a wide
    // load of the same entry would stall every step.)
    bool anyA = false;
    auto reach = [this, top, &anyA](Active& a) {
        a.xt = m_pool[size_t(a.side)].xAt(top);
        a.xm = 0.5 * (a.xb + a.xt);
        anyA = anyA || a.ring < m_firstB;
    };
    size_t kept = 0;
    for (const Active& a : m_active) {
        if (a.yHigh > bottom) {
            Active& moved = m_active[kept++];
            moved = a;
            moved.xb = moved.xt;
            reach(moved);
        } else {
            m_free.push_back(a.side);
        }
    }
    m_active.resize(kept);
    enter(bottom);
    for (size_t i = kept; i < m_active.size(); ++i)
        reach(m_active[i]);
    if (!anyA)
        return;

    // The order of the previous slab's top is this slab's bottom order, so
    // insertion sort has little to do.
    const auto before = [](const Active& l, const Active& r) {
        return l.xb < r.xb || (l.xb == r.xb && l.xt < r.xt);
    };
    for (size_t i = 1; i < m_active.size(); ++i) {
        if (!before(m_active[i], m_active[i - 1]))
            continue;
        const Active v = m_active[i];
        size_t p = i;
        while (p > 0 && before(v, m_active[p - 1])) {
            m_active[p] = m_active[p - 1];
            --p;
        }
        m_active[p] = v;
    }

    bool crossing = false;
    for (size_t i = 1; i < m_active.size() && !crossing; ++i)
        crossing = m_active[i].xt < m_active[i - 1].xt;
    if (!crossing) {
        m_total += (top - bottom) * width(m_active);
        return;
    }

    // Sorting by the top abscissa swaps exactly the pairs of sides that cross
    // inside the slab; each swap gives one crossing ordinate.
    cuts.clear();
    m_swaps.clear();
    bool outside = false;  // a crossing rounded onto or past the slab's ends
    m_byTop = m_active;
    for (size_t i = 1; i < m_byTop.size(); ++i) {
        const Active v = m_byTop[i];
        size_t p = i;
        while (p > 0 && m_byTop[p - 1].xt > v.xt) {
            const Active& u = m_byTop[p - 1];
            const double atBottom = v.xb - u.xb;
            const double atTop = u.xt - v.xt;
            const double y = bottom + (top - bottom) * (atBottom / (atBottom + atTop));
            if (y > bottom && y < top) {
                cuts.push_back(y);
                m_swaps.push_back({y, u.side, v.side});
            } else {
                outside = true;
            }
            m_byTop[p] = u;
            --p;
        }
        m_byTop[p] = v;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.insert(cuts.begin(), bottom);
    cuts.push_back(top);
    std::sort(m_swaps.begin(), m_swaps.end(), [](const Swap& l, const Swap& r) { return l.y < r.y; });

    // Between two pieces only the sides that cross at the cut between them
    // change places. The pieces follow from the bottom order by their swaps
    // (crossedPieces); where that cannot be done each takes the last piece's
    // order, mended by insertion, and is swept: never a sort of every active
    // side per piece.
    m_piece = m_active;
    size_t c = 1;
    auto plain = [&](size_t c) {
        const double lo = cuts[c - 1];
        const double hi = cuts[c];
        const double mid = 0.5 * (lo + hi);
        for (Active& a : m_piece)
            a.xm = m_pool[size_t(a.side)].xAt(mid);
        for (size_t i = 1; i < m_piece.size(); ++i) {
            if (!(m_piece[i].xm < m_piece[i - 1].xm))
                continue;
            const Active v = m_piece[i];
            size_t p = i;
            while (p > 0 && v.xm < m_piece[p - 1].xm) {
                m_piece[p] = m_piece[p - 1];
                --p;
            }
            m_piece[p] = v;
        }
        m_total += (hi - lo) * width(m_piece);
    };
    // The swaps are the inversions between the bottom order and the top
    // order, so the pieces follow from the bottom order by them alone.
    if (!outside)
        c = crossedPieces(bottom, top, c);
    for (; c < cuts.size(); ++c)
        plain(c);
    m_active.swap(m_byTop);
}

// The pieces of a slab from the cut c on, m_piece holding the order below cut
// c - 1, while every crossing at a cut is a swap of two neighbours in the last
// piece's order: the covered width is linear
// across the slab within a piece, as a sum over the covered gaps between
// neighbours, and a swap changes only the three gaps around it, so a piece
// costs its crossings instead of a sweep of every active side. Returns the
// first cut it left to the plain sweep (a crossing of three or more sides at
// one point, or a ring left open).
size_t Scan::crossedPieces(double bottom, double top, size_t c)
{
    const std::vector<double>& cuts = m_cuts;
    const size_t k = m_piece.size();
    // Per position: the change in the count of covering rings of A or of B,
    // and the counts after it.
    m_delta.assign(k, 0);
    m_inA.assign(k, 0);
    m_inB.assign(k, 0);
    if (m_at.size() < m_pool.size())
        m_at.resize(m_pool.size());
    int inA = 0;
    int inB = 0;
    for (size_t i = 0; i < k; ++i) {
        const Active& a = m_piece[i];
        m_at[size_t(a.side)] = int(i);
        std::uint8_t& parity = m_parity[size_t(a.ring)];
        parity ^= 1;
        m_delta[i] = parity ? 1 : -1;
        (a.ring < m_firstB ? inA : inB) += m_delta[i];
        m_inA[i] = inA;
        m_inB[i] = inB;
    }
    for (const Active& a : m_piece)
        m_parity[size_t(a.ring)] = 0;
    if (inA != 0 || inB != 0)
        return c;
    const auto covered = [this](size_t i) { return m_inA[i] > 0 && m_inB[i] == 0; };
    // The width at the slab's bottom, and its change from bottom to top.
    const auto gapBottom = [this](size_t g) { return m_piece[g].xb - m_piece[g - 1].xb; };
    const auto gapChange = [this](size_t g) {
        return (m_piece[g].xt - m_piece[g].xb) - (m_piece[g - 1].xt - m_piece[g - 1].xb);
    };
    double w0 = 0;
    double w1 = 0;
    for (size_t g = 1; g < k; ++g) {
        if (covered(g - 1)) {
            w0 += gapBottom(g);
            w1 += gapChange(g);
        }
    }
    const auto gaps = [&](size_t p, double sign) {
        // The gaps p, p + 1 and p + 2, those that exist.
        for (size_t g = p; g <= p + 2; ++g) {
            if (g >= 1 && g < k && covered(g - 1)) {
                w0 += sign * gapBottom(g);
                w1 += sign * gapChange(g);
            }
        }
    };
    size_t s = 0;
    while (s < m_swaps.size() && m_swaps[s].y < cuts[c - 1])
        ++s;
    for (; c < cuts.size(); ++c) {
        const double lo = cuts[c - 1];
        for (; s < m_swaps.size() && m_swaps[s].y == lo; ++s) {
            const int pu = m_at[size_t(m_swaps[s].left)];
            const int pv = m_at[size_t(m_swaps[s].right)];
            if (pv != pu + 1)
                return c;
            const size_t p = size_t(pu);
            gaps(p, -1.0);
            std::swap(m_piece[p], m_piece[p + 1]);
            m_at[size_t(m_piece[p].side)] = int(p);
            m_at[size_t(m_piece[p + 1].side)] = int(p + 1);
            // Two crossings of one ring keep their changes in place; of two
            // rings, each change goes with its side.
            if (m_piece[p].ring != m_piece[p + 1].ring)
                std::swap(m_delta[p], m_delta[p + 1]);
            const int baseA = p > 0 ? m_inA[p - 1] : 0;
            const int baseB = p > 0 ? m_inB[p - 1] : 0;
            m_inA[p] = baseA + (m_piece[p].ring < m_firstB ? m_delta[p] : 0);
            m_inB[p] = baseB + (m_piece[p].ring < m_firstB ? 0 : m_delta[p]);
            gaps(p, 1.0);
        }
        const double hi = cuts[c];
        const double t = (0.5 * (lo + hi) - bottom) / (top - bottom);
        m_total += (hi - lo) * (w0 + t * w1);
    }
    return c;
}

constexpr size_t kFan = 8;
// Every level of a tree of 2^63 boxes, with kFan entries waiting on each.
constexpr size_t kStack = 24 * kFan;

}  // namespace

BoxTree::BoxTree(const std::vector<Geometria::Box>& boxes)
{
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].isEmpty())
            m_order.push_back(int(i));
    }
    if (m_order.empty())
        return;
    // Slices by the centre's abscissa, each sorted by the centre's ordinate, cut
    // into leaves of kFan: leaves as square as the layout allows.
    const auto cx = [&boxes](int i) { return boxes[size_t(i)].x0 + boxes[size_t(i)].x1; };
    const auto cy = [&boxes](int i) { return boxes[size_t(i)].y0 + boxes[size_t(i)].y1; };
    std::sort(m_order.begin(), m_order.end(), [&cx](int l, int r) { return cx(l) < cx(r) || (cx(l) == cx(r) && l < r); });
    const size_t n = m_order.size();
    const size_t leaves = (n + kFan - 1) / kFan;
    const size_t slices = size_t(std::ceil(std::sqrt(double(leaves))));
    const size_t perSlice = ((n + slices - 1) / slices + kFan - 1) / kFan * kFan;
    for (size_t s = 0; s < n; s += perSlice) {
        const auto begin = m_order.begin() + std::ptrdiff_t(s);
        const auto end = m_order.begin() + std::ptrdiff_t(std::min(n, s + perSlice));
        std::sort(begin, end, [&cy](int l, int r) { return cy(l) < cy(r) || (cy(l) == cy(r) && l < r); });
    }
    m_boxes.reserve(n);
    for (int i : m_order)
        m_boxes.push_back(boxes[size_t(i)]);
    std::vector<Node> level;
    for (size_t e = 0; e < n; e += kFan) {
        Node node{Geometria::Box(), int(e), int(std::min(kFan, n - e))};
        for (size_t k = e; k < e + size_t(node.count); ++k)
            node.box.add(m_boxes[k]);
        level.push_back(node);
    }
    m_levels.push_back(std::move(level));
    while (m_levels.back().size() > 1) {
        const std::vector<Node>& below = m_levels.back();
        std::vector<Node> up;
        for (size_t c = 0; c < below.size(); c += kFan) {
            Node node{Geometria::Box(), int(c), int(std::min(kFan, below.size() - c))};
            for (size_t k = c; k < c + size_t(node.count); ++k)
                node.box.add(below[k].box);
            up.push_back(node);
        }
        m_levels.push_back(std::move(up));
    }
}

template <class Found>
bool BoxTree::search(const Geometria::Box& box, Found&& found) const
{
    if (m_levels.empty() || box.isEmpty())
        return false;
    // Depth-first: at most kFan - 1 siblings wait on each level, so a small
    // array holds the path, and a search allocates nothing.
    std::pair<size_t, int> stack[kStack];
    size_t top = 0;
    stack[top++] = {m_levels.size() - 1, 0};
    while (top > 0) {
        const auto [level, index] = stack[--top];
        const Node& node = m_levels[level][size_t(index)];
        if (!node.box.meets(box))
            continue;
        if (level == 0) {
            for (int e = node.first; e < node.first + node.count; ++e) {
                if (m_boxes[size_t(e)].meets(box) && found(m_order[size_t(e)]))
                    return true;
            }
        } else {
            for (int c = node.first; c < node.first + node.count; ++c)
                stack[top++] = {level - 1, c};
        }
    }
    return false;
}

void BoxTree::meeting(const Geometria::Box& box, std::vector<int>& out) const
{
    search(box, [&out](int number) {
        out.push_back(number);
        return false;
    });
}

bool BoxTree::meetsAny(const Geometria::Box& box) const
{
    return search(box, [](int) { return true; });
}

int BoxTree::take(const Geometria::Box& box, std::vector<int>& taken, std::vector<std::vector<int>>& alive,
                  size_t level, int node) const
{
    int& live = alive[level][size_t(node)];
    const Node& n = m_levels[level][size_t(node)];
    if (live == 0 || !n.box.meets(box))
        return 0;
    int count = 0;
    if (level == 0) {
        std::vector<int>& entry = alive.back();
        for (int e = n.first; e < n.first + n.count; ++e) {
            if (entry[size_t(e)] && m_boxes[size_t(e)].meets(box)) {
                entry[size_t(e)] = 0;
                taken.push_back(m_order[size_t(e)]);
                ++count;
            }
        }
    } else {
        for (int c = n.first; c < n.first + n.count; ++c)
            count += take(box, taken, alive, level - 1, c);
    }
    live -= count;
    return count;
}

std::vector<std::vector<int>> BoxTree::chains(const std::vector<Geometria::Box>& boxes)
{
    const BoxTree tree(boxes);
    std::vector<std::vector<int>> alive;
    for (const std::vector<Node>& level : tree.m_levels) {
        alive.emplace_back();
        for (const Node& node : level)
            alive.back().push_back(&level == &tree.m_levels.front() ? node.count : 0);
    }
    // Counts of the upper levels from the level below.
    for (size_t l = 1; l < alive.size(); ++l) {
        for (size_t k = 0; k < alive[l].size(); ++k) {
            const Node& node = tree.m_levels[l][k];
            for (int c = node.first; c < node.first + node.count; ++c)
                alive[l][k] += alive[l - 1][size_t(c)];
        }
    }
    alive.emplace_back(tree.m_order.size(), 1);

    std::vector<char> grouped(boxes.size(), 0);
    std::vector<std::vector<int>> groups;
    std::vector<int> queue;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (grouped[i])
            continue;
        std::vector<int> group;
        if (boxes[i].isEmpty() || tree.m_levels.empty()) {
            group.push_back(int(i));
        } else {
            // The first box not yet grouped is the smallest of its chain: a smaller
            // one would have taken it into its own.
            queue.clear();
            tree.take(boxes[i], queue, alive, tree.m_levels.size() - 1, 0);
            while (!queue.empty()) {
                const int j = queue.back();
                queue.pop_back();
                group.push_back(j);
                tree.take(boxes[size_t(j)], queue, alive, tree.m_levels.size() - 1, 0);
            }
            std::sort(group.begin(), group.end());
        }
        for (int j : group)
            grouped[size_t(j)] = 1;
        groups.push_back(std::move(group));
    }
    return groups;
}

RingSet::RingSet(const RingList& rings)
{
    m_boxes.reserve(size_t(rings.size()));
    m_ringStart.reserve(size_t(rings.size()) + 1);
    size_t vertices = 0;
    for (const UsageTable::Ring& r : rings)
        vertices += size_t(r.size());
    m_byRing.reserve(vertices);
    // The ordinates of the sides' ends, taken once per vertex rather than twice:
    // half the values to sort.
    m_ys.reserve(vertices + size_t(rings.size()));
    int ring = 0;
    for (const UsageTable::Ring& points : rings) {
        m_ringStart.push_back(int(m_byRing.size()));
        Geometria::Box box;
        bool havePrevious = false;
        bool previousTaken = false;  // its ordinate is in m_ys already
        QPointF previous;
        for (const QPointF& p : points) {
            // A vertex that is not a number cannot be placed; it is dropped and
            // its neighbours are joined.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            box.add(p);
            const bool side = havePrevious && previous.y() != p.y();
            if (side) {
                const QPointF& lo = previous.y() < p.y() ? previous : p;
                const QPointF& hi = previous.y() < p.y() ? p : previous;
                m_byRing.push_back({lo.y(), hi.y(), lo.x(), hi.x(), ring});
                if (!previousTaken)
                    m_ys.push_back(previous.y());
                m_ys.push_back(p.y());
            }
            previous = p;
            previousTaken = side;
            havePrevious = true;
        }
        m_boxes.push_back(box);
        m_box.add(box);
        ++ring;
    }
    m_ringStart.push_back(int(m_byRing.size()));
    m_ringTallest.assign(m_boxes.size(), 0.0);
    for (size_t r = 0; r + 1 < m_ringStart.size(); ++r) {
        const auto begin = m_byRing.begin() + m_ringStart[r];
        const auto end = m_byRing.begin() + m_ringStart[r + 1];
        std::sort(begin, end, [](const Edge& l, const Edge& e) { return l.yLow < e.yLow; });
        for (auto e = begin; e != end; ++e)
            m_ringTallest[r] = std::max(m_ringTallest[r], e->yHigh - e->yLow);
    }
    m_edges = m_byRing;
    std::sort(m_edges.begin(), m_edges.end(), [](const Edge& l, const Edge& r) { return l.yLow < r.yLow; });
    std::sort(m_ys.begin(), m_ys.end());
    m_ys.erase(std::unique(m_ys.begin(), m_ys.end()), m_ys.end());
}

// The scan of A's parts against the union of the given rings of B. ysA are
// the ordinates of A's parts together, boxA the box of all of A's parts.
struct RingScan {
    struct Sets {
        const RingSet* const* parts;
        size_t count;
        const std::vector<double>& ys;
    };

    // The sides of the given rings that reach [yMin, yMax], each numbered by
    // its ring's place in `rings`, sorted by every field, and their ends
    // within [yMin, yMax], ascending and distinct.
    static void gather(const RingSetParts& parts, const std::vector<RingSetParts::RingRef>& rings, double yMin,
                       double yMax, std::vector<RingSet::Edge>& sides, std::vector<double>& ys)
    {
        // A side that lies wholly below or above the range is never active and
        // gives no ordinate within it: of each ring, only the sides that start
        // after the range's bottom less the ring's tallest side (and a metre for
        // rounding) are looked at.
        std::vector<std::pair<const RingSet::Edge*, const RingSet::Edge*>> ranges;
        ranges.reserve(rings.size());
        size_t count = 0;
        for (const RingSetParts::RingRef& r : rings) {
            const RingSet& part = *parts.m_given[size_t(r.part)];
            const RingSet::Edge* begin = part.m_byRing.data() + part.m_ringStart[size_t(r.ring)];
            const RingSet::Edge* end = part.m_byRing.data() + part.m_ringStart[size_t(r.ring) + 1];
            const double below = yMin - 2 * part.m_ringTallest[size_t(r.ring)] - 1.0;
            begin = std::lower_bound(begin, end, below, [](const RingSet::Edge& e, double y) { return e.yLow < y; });
            ranges.emplace_back(begin, end);
            count += size_t(end - begin);
        }
        sides.reserve(count);
        ys.reserve(2 * count);
        for (size_t k = 0; k < rings.size(); ++k) {
            for (const RingSet::Edge* e = ranges[k].first; e != ranges[k].second && e->yLow <= yMax; ++e) {
                if (e->yHigh < yMin)
                    continue;
                RingSet::Edge side = *e;
                side.ring = int(k);
                sides.push_back(side);
                for (double y : {side.yLow, side.yHigh}) {
                    if (y >= yMin && y <= yMax)
                        ys.push_back(y);
                }
            }
        }
        std::sort(sides.begin(), sides.end(), [](const RingSet::Edge& l, const RingSet::Edge& r) {
            if (l.yLow != r.yLow)
                return l.yLow < r.yLow;
            if (l.xLow != r.xLow)
                return l.xLow < r.xLow;
            if (l.yHigh != r.yHigh)
                return l.yHigh < r.yHigh;
            return l.xHigh < r.xHigh;
        });
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    }

    // The scan of the given rings of a against those of b between lo and hi,
    // the band's bottom left the local origin.
    static double between(const RingSetParts& a, const std::vector<RingSetParts::RingRef>& ringsOfA,
                          const RingSetParts& b, const std::vector<RingSetParts::RingRef>& ringsOfB, double lo,
                          double hi)
    {
        if (!(lo < hi) || ringsOfA.empty())
            return 0;
        double ox = std::numeric_limits<double>::infinity();
        for (const RingSetParts::RingRef& r : ringsOfA)
            ox = std::min(ox, a.m_given[size_t(r.part)]->m_boxes[size_t(r.ring)].x0);
        std::vector<RingSet::Edge> sidesA, sidesB;
        std::vector<double> ysA, ysB;
        gather(a, ringsOfA, lo, hi, sidesA, ysA);
        if (sidesA.empty())
            return 0;
        gather(b, ringsOfB, lo, hi, sidesB, ysB);
        // The band's ends cut its first and last slabs, whoever's ordinates they are.
        ysB.insert(std::lower_bound(ysB.begin(), ysB.end(), lo), lo);
        if (ysB.back() != hi)
            ysB.push_back(hi);
        const int ringsOfAHere = int(ringsOfA.size());
        Source sources[2] = {{sidesA.data(), sidesA.data() + sidesA.size(), 0},
                             {sidesB.data(), sidesB.data() + sidesB.size(), ringsOfAHere}};
        Scan scan(sources, sidesB.empty() ? 1 : 2, ysA.data(), ysA.data() + ysA.size(), ysB.data(),
                  ysB.data() + ysB.size(), ox, lo, ringsOfAHere, ringsOfAHere + int(ringsOfB.size()));
        return scan.integrate();
    }

    static double uncovered(Sets a, const Geometria::Box& boxA, const RingSetParts& b,
                            const std::vector<RingSetParts::RingRef>& ringsOfB)
    {
        if (a.ys.empty())
            return 0;
        const double yMin = a.ys.front();
        const double yMax = a.ys.back();
        // The local origin: coordinates near it keep all their digits when the
        // origin is subtracted, and products stay at the size of the drawing.
        const double ox = boxA.x0;
        const double oy = yMin;

        std::vector<Source> sources;  // A's parts, then B's sides
        int rings = 0;
        for (size_t k = 0; k < a.count; ++k) {
            const RingSet& part = *a.parts[k];
            sources.push_back({part.m_edges.data(), part.m_edges.data() + part.m_edges.size(), rings});
            rings += int(part.m_boxes.size());
        }
        const int ringsOfA = rings;

        // B's sides, numbered by the rings given, in one list sorted by every
        // field: the order in which B was split into parts is gone.
        std::vector<RingSet::Edge> sidesB;
        std::vector<double> ysB;
        gather(b, ringsOfB, yMin, yMax, sidesB, ysB);
        if (!sidesB.empty())
            sources.push_back({sidesB.data(), sidesB.data() + sidesB.size(), ringsOfA});

        Scan scan(sources.data(), sources.size(), a.ys.data(), a.ys.data() + a.ys.size(), ysB.data(),
                  ysB.data() + ysB.size(), ox, oy, ringsOfA, ringsOfA + int(ringsOfB.size()));
        return scan.integrate();
    }
};

double uncoveredArea(const RingSet& a, const RingSet& b)
{
    return RingSetParts({&b}).uncoveredFrom(a);
}

RingSetParts::RingSetParts(std::vector<const RingSet*> parts)
    : m_given(std::move(parts))
{
    std::vector<Geometria::Box> boxes;
    for (size_t k = 0; k < m_given.size(); ++k) {
        const RingSet* p = m_given[k];
        // A ring with no side that is not horizontal still widens the box, as in a set of its own.
        m_box.add(p->box());
        if (!p->isEmpty())
            m_parts.push_back(p);
        for (size_t r = 0; r < p->ringBoxes().size(); ++r) {
            if (!p->ringBoxes()[r].isEmpty()) {
                m_rings.push_back({int(k), int(r)});
                boxes.push_back(p->ringBoxes()[r]);
            }
        }
    }
    m_tree = BoxTree(boxes);
}

// Merged only when asked for: a list that is only ever subtracted needs none.
const std::vector<double>& RingSetParts::ordinates() const
{
    if (m_ysMerged)
        return m_ys;
    m_ysMerged = true;
    size_t total = 0;
    for (const RingSet* p : m_parts)
        total += p->ordinates().size();
    // The parts' ordinates are each sorted already: merged pairwise, run by run.
    m_ys.reserve(total);
    std::vector<size_t> runEnds;
    for (const RingSet* p : m_parts) {
        m_ys.insert(m_ys.end(), p->ordinates().begin(), p->ordinates().end());
        runEnds.push_back(m_ys.size());
    }
    while (runEnds.size() > 1) {
        std::vector<size_t> merged;
        size_t begin = 0;
        for (size_t r = 0; r < runEnds.size(); r += 2) {
            if (r + 1 < runEnds.size()) {
                std::inplace_merge(m_ys.begin() + std::ptrdiff_t(begin), m_ys.begin() + std::ptrdiff_t(runEnds[r]),
                                   m_ys.begin() + std::ptrdiff_t(runEnds[r + 1]));
                merged.push_back(runEnds[r + 1]);
                begin = runEnds[r + 1];
            } else {
                merged.push_back(runEnds[r]);
            }
        }
        runEnds.swap(merged);
    }
    m_ys.erase(std::unique(m_ys.begin(), m_ys.end()), m_ys.end());
    return m_ys;
}

std::vector<RingSetParts::RingRef> RingSetParts::meeting(const Geometria::Box& box) const
{
    std::vector<int> found;
    m_tree.meeting(box, found);
    std::sort(found.begin(), found.end());
    std::vector<RingRef> out;
    out.reserve(found.size());
    for (int i : found)
        out.push_back(m_rings[size_t(i)]);
    return out;
}

double RingSetParts::uncoveredFrom(const RingSet& a) const
{
    if (a.isEmpty())
        return 0;
    return uncoveredFrom(a, meeting(a.box()));
}

double RingSetParts::uncoveredFrom(const RingSet& a, const std::vector<RingRef>& meeting) const
{
    const RingSet* whole = &a;
    return RingScan::uncovered({&whole, 1, a.ordinates()}, a.box(), *this, meeting);
}

void RingSetParts::ordinates(const std::vector<RingRef>& rings, double lo, double hi, std::vector<double>& out) const
{
    std::vector<RingSet::Edge> sides;
    RingScan::gather(*this, rings, lo, hi, sides, out);
}

double uncoveredBetween(const RingSetParts& a, const std::vector<RingSetParts::RingRef>& ringsOfA,
                        const RingSetParts& b, const std::vector<RingSetParts::RingRef>& ringsOfB, double lo, double hi)
{
    return RingScan::between(a, ringsOfA, b, ringsOfB, lo, hi);
}

double uncoveredArea(const RingSetParts& a, const RingSetParts& b)
{
    if (a.m_parts.empty())
        return 0;
    return RingScan::uncovered({a.m_parts.data(), a.m_parts.size(), a.ordinates()}, a.m_box, b, b.meeting(a.m_box));
}

double unionArea(const RingSetParts& set)
{
    return uncoveredArea(set, RingSetParts());
}

double unionArea(const RingSet& set)
{
    return uncoveredArea(set, RingSet());
}

double interArea(const RingSet& a, const RingSet& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const double d = unionArea(a) - uncoveredArea(a, b);
    return d > 0 ? d : 0;
}

double unionArea(const RingList& rings)
{
    if (rings.isEmpty())
        return 0;
    return unionArea(RingSet(rings));
}

double interArea(const RingList& a, const RingList& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    return interArea(RingSet(a), RingSet(b));
}

RingList join(const std::vector<const RingList*>& lists)
{
    RingList out;
    qsizetype n = 0;
    for (const RingList* l : lists)
        n += l ? l->size() : 0;
    out.reserve(n);
    for (const RingList* l : lists) {
        if (l)
            out += *l;
    }
    return out;
}

}  // namespace LandTable::detail

namespace UsageTable {

double uncoveredArea(const Rings& a, const Rings& b)
{
    return LandTable::detail::uncoveredArea(LandTable::detail::RingSet(a), LandTable::detail::RingSet(b));
}

}  // namespace UsageTable

namespace LandTable {

UsageTable::Rings rings(const UsageTable::Input& input, const QStringList& layers, int* openCount,
                        int* unmeasurableCount)
{
    QStringList keys;
    for (const QString& name : layers) {
        if (!name.trimmed().isEmpty())
            keys.append(UsageTable::normalize(name));
    }
    UsageTable::Rings out;
    if (keys.isEmpty())
        return out;

    // Drawings hold many polylines on few layers: decide each raw layer name once.
    QHash<QString, bool> wanted;
    for (const UsageTable::Polyline& line : input.polylines) {
        auto it = wanted.constFind(line.layer);
        if (it == wanted.constEnd())
            it = wanted.insert(line.layer,
                               keys.contains(UsageTable::normalize(line.layer)) && input.layersOn.contains(line.layer));
        if (!it.value())
            continue;
        // Closure is judged on the vertices that remain. A ring whose first vertex is lost
        // has lost its closing copy with it: its remaining ends are joined.
        bool dropped = false;
        const UsageTable::Ring p = Geometria::measurablePoints(line.points, &dropped);
        if (dropped && unmeasurableCount)
            ++*unmeasurableCount;
        // Read through the const accessors: the others would copy a ring still
        // shared with the snapshot.
        if (Geometria::isClosed(p)) {
            // A gap left open would leave one side out of the measure. An exact
            // copy is left shared with the drawing's snapshot, uncopied.
            out.append(p);
            if (std::memcmp(&p.constLast(), &p.constFirst(), sizeof(QPointF)) != 0)
                out.last().last() = p.constFirst();
        } else if (openCount) {
            ++*openCount;
        }
    }
    return out;
}

}  // namespace LandTable
