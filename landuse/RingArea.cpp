#include "RingArea.h"

#include "formats/EdgeIndex.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <utility>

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

// An entry of the line the fallback sweep reads: a side's abscissa and ring.
struct Active {
    double xm;
    int ring;  // rings of A come first
};

// The sorted sides of one prepared set, as a scan reads them.
struct Source {
    const RingSet::Edge* edge;
    const RingSet::Edge* end;
    int firstRing;
};

// A sum that keeps the digits its terms cancel: the covered width is carried
// from event to event as a sum of terms added and taken away again, some of
// them the steep slopes of nearly level sides.
struct Sum {
    double s = 0;
    double c = 0;
    void add(double x)
    {
        const double t = s + x;
        c += std::abs(s) >= std::abs(x) ? (s - t) + x : (x - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

constexpr int kLevels = 20;  // of the skip list: enough for a million active sides

// The sides and event ordinates of the sets are read in place, in their sorted
// order, and moved into the local frame only when they are reached: a measure
// allocates nothing in proportion to the rings, only to the active sides.
//
// The active sides stay in order along the scan line from event to event, in a
// skip list: a side enters at its place, leaves from its place, and two
// neighbours that cross trade places at the crossing, found when they became
// neighbours. Each gap between neighbours holds the counts of rings of A and
// of B it lies in, and the covered width is carried as a linear function of y
// that each change mends by the gaps it touches. So a piece of the scan costs
// its own events, not the sides active across it.
class Scan {
public:
    using Edge = RingSet::Edge;

    // The first sources are A's, the others are parts of B; rings are numbered across them.
    Scan(Source* sources, size_t count, const double* ysA, const double* ysAEnd, const double* ysB,
         const double* ysBEnd, double ox, double oy, int ringsOfA, int ringCount);
    // The area, the pieces between events added bottom up.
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

    // One active side and the gap to its right. Node 0 is the head, left of all.
    // What a step along the line reads comes first, in one cache line.
    struct alignas(64) Node {
        Side side;
        int inA;  // rings of A and of B that hold the gap to the right
        int inB;
        int ring;
        unsigned generation;  // counts the slot's reuses
        int link[kLevels][2];  // next and previous on each level of the skip list
        std::uint64_t label;  // ascending along the line
        int ringPrev;  // the other active sides of its ring, in no order
        int ringNext;
        int levels;
        bool leaving;  // ends at this event, still linked until its ring is mended
        bool changed;  // enters or leaves at this event
        bool linked;
        bool touched;  // its gap changes in this event
        std::pair<double, double> before;  // its gap's term when first touched
        int crossing;  // the right neighbour it is listed to cross, and that one's generation
        unsigned crossingGeneration;
    };
    struct Crossing {
        double y;
        int left;
        int right;
        unsigned leftGeneration;
        unsigned rightGeneration;
        bool operator>(const Crossing& o) const { return y > o.y; }
    };

    double m_y = 0;  // the scan line
    Sum m_width;     // covered width at m_y
    Sum m_slope;     // its change per unit of y
    size_t m_sinceResum = 0;  // events since the width was last summed afresh
    size_t m_linked = 0;
    int m_oddRings = 0;  // rings with an odd number of active sides: open rings
    std::uint64_t m_random = 0x9e3779b97f4a7c15ULL;

    std::vector<Node> m_nodes;
    std::vector<int> m_free;
    std::vector<int> m_ringHead;   // per ring: one of its active sides, or -1
    std::vector<int> m_ringSides;  // per ring: its active sides
    std::priority_queue<std::pair<double, int>, std::vector<std::pair<double, int>>, std::greater<>> m_ends;
    std::priority_queue<Crossing, std::vector<Crossing>, std::greater<>> m_crossings;
    std::vector<int> m_changed;   // the sides entering or leaving at an event
    std::vector<int> m_entered;
    std::vector<std::pair<int, unsigned>> m_survivors;  // left of a side that left, with their generation

    // Scratch of the fallback sweep, per ring.
    std::vector<std::uint8_t> m_parity;
    std::vector<int> m_count;
    std::vector<int> m_last;
    std::vector<Active> m_line;
    std::vector<int> m_touched;
    std::vector<double> m_terms[2];  // of the width and of its slope, as an event changes them

    bool nextOrdinate(double& y);
    void enter(double y0);
    void events(double y, bool first);
    void advance(double y);
    void cross(int left, int right);

    double x(int n) const { return m_nodes[size_t(n)].side.xAt(m_y); }
    bool ofA(int n) const { return m_nodes[size_t(n)].ring < m_firstB; }
    int next(int n) const { return m_nodes[size_t(n)].link[0][0]; }
    int prev(int n) const { return m_nodes[size_t(n)].link[0][1]; }
    std::pair<double, double> term(int n) const;
    void touch(int n);
    void settle();
    void resum();
    void recount();
    void insert(int n);
    void unlink(int n);
    void relabel();
    void mendRing(size_t begin, size_t end);
    void check(int left, int right);

    double width(const std::vector<Active>& ordered);
    double sweep(const std::vector<Active>& ordered, bool dropUnpaired, bool* balanced);
};

Scan::Scan(Source* sources, size_t count, const double* ysA, const double* ysAEnd, const double* ysB,
           const double* ysBEnd, double ox, double oy, int ringsOfA, int ringCount)
    : m_src(sources), m_srcEnd(sources + count), m_ys{ysA, ysB}, m_ysEnd{ysAEnd, ysBEnd}, m_ox(ox), m_oy(oy),
      m_firstB(ringsOfA), m_ringHead(size_t(ringCount), -1), m_ringSides(size_t(ringCount), 0),
      m_parity(size_t(ringCount), 0), m_count(size_t(ringCount), 0), m_last(size_t(ringCount), -1)
{
    Node head{};
    head.levels = kLevels;
    head.ring = -1;
    for (int l = 0; l < kLevels; ++l) {
        head.link[l][0] = -1;
        head.link[l][1] = -1;
    }
    m_nodes.push_back(head);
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

// What the gap right of node n adds to the covered width at m_y and to its slope.
std::pair<double, double> Scan::term(int n) const
{
    const Node& node = m_nodes[size_t(n)];
    const int r = node.link[0][0];
    if (n == 0 || !node.linked || r < 0 || node.inA <= 0 || node.inB != 0)
        return {0.0, 0.0};
    return {x(r) - x(n), m_nodes[size_t(r)].side.slope - node.side.slope};
}

// Node n's gap is about to change: its term is noted once per event.
void Scan::touch(int n)
{
    Node& node = m_nodes[size_t(n)];
    if (n == 0 || node.touched)
        return;
    node.touched = true;
    node.before = term(n);
    m_touched.push_back(n);
}

// The gaps an event changed leave the width with their old terms and enter it
// with their new ones, added in the order of their values: a measure gives
// the same digits however its rings are numbered and its lists are split,
// as the order of the events at one ordinate then does not matter.
void Scan::settle()
{
    m_terms[0].clear();
    m_terms[1].clear();
    for (int n : m_touched) {
        Node& node = m_nodes[size_t(n)];
        node.touched = false;
        const std::pair<double, double> after = term(n);
        if (after == node.before)
            continue;
        for (const auto& [w, s] : {std::make_pair(-node.before.first, -node.before.second), after}) {
            if (w != 0)
                m_terms[0].push_back(w);
            if (s != 0)
                m_terms[1].push_back(s);
        }
    }
    m_touched.clear();
    for (std::vector<double>& terms : m_terms)
        std::sort(terms.begin(), terms.end());
    for (double w : m_terms[0])
        m_width.add(w);
    for (double s : m_terms[1])
        m_slope.add(s);
    // Summed afresh after as many events as there are sides: what rounding
    // the mends left behind goes, at the cost of one pass per side.
    if (++m_sinceResum > 64 + m_linked)
        resum();
}

void Scan::resum()
{
    for (int n : m_touched)
        m_nodes[size_t(n)].touched = false;
    m_touched.clear();
    m_width = Sum();
    m_slope = Sum();
    for (int n = next(0); n >= 0; n = next(n)) {
        const auto [w, s] = term(n);
        m_width.add(w);
        m_slope.add(s);
    }
    m_sinceResum = 0;
}

// The counts of every gap from the parity of each ring along the whole line.
void Scan::recount()
{
    int inA = 0;
    int inB = 0;
    for (int n = next(0); n >= 0; n = next(n)) {
        Node& node = m_nodes[size_t(n)];
        if (!node.leaving) {
            std::uint8_t& p = m_parity[size_t(node.ring)];
            p ^= 1;
            (node.ring < m_firstB ? inA : inB) += p ? 1 : -1;
        }
        node.inA = inA;
        node.inB = inB;
    }
    for (int n = next(0); n >= 0; n = next(n))
        m_parity[size_t(m_nodes[size_t(n)].ring)] = 0;
    resum();
}

// Spreads the labels evenly when two neighbours have none left between them.
void Scan::relabel()
{
    const std::uint64_t step = (std::uint64_t(1) << 62) / (m_linked + 2);
    std::uint64_t label = 0;
    for (int n = next(0); n >= 0; n = next(n))
        m_nodes[size_t(n)].label = label += step;
}

// Links node n at its place on the line, by its abscissa at m_y and then by
// its slope. It enters as if it were no side: its gap takes the counts of the
// gap it splits, and its ring is mended afterwards.
void Scan::insert(int n)
{
    Node& node = m_nodes[size_t(n)];
    const double xn = node.side.xAt(m_y);
    const double sn = node.side.slope;
    int before[kLevels];
    int p = 0;
    for (int l = kLevels - 1; l >= 0; --l) {
        for (int q = m_nodes[size_t(p)].link[l][0]; q >= 0; q = m_nodes[size_t(p)].link[l][0]) {
            const double xq = x(q);
            if (xn < xq || (xn == xq && sn < m_nodes[size_t(q)].side.slope))
                break;
            p = q;
        }
        before[l] = p;
    }
    // Levels with probability 1/2 each.
    m_random = m_random * 6364136223846793005ULL + 1442695040888963407ULL;
    int levels = 1;
    for (std::uint64_t bits = m_random >> 20; (bits & 1) && levels < kLevels; bits >>= 1)
        ++levels;

    touch(p);
    touch(n);
    Node& in = m_nodes[size_t(n)];
    in.levels = levels;
    in.linked = true;
    for (int l = 0; l < levels; ++l) {
        const int q = m_nodes[size_t(before[l])].link[l][0];
        in.link[l][1] = before[l];
        in.link[l][0] = q;
        m_nodes[size_t(before[l])].link[l][0] = n;
        if (q >= 0)
            m_nodes[size_t(q)].link[l][1] = n;
    }
    ++m_linked;
    const Node& left = m_nodes[size_t(p)];
    in.inA = left.inA;
    in.inB = left.inB;
    const std::uint64_t lo = left.label;
    const std::uint64_t hi = in.link[0][0] >= 0 ? m_nodes[size_t(in.link[0][0])].label : std::uint64_t(1) << 63;
    if (hi - lo >= 2)
        in.label = lo + (hi - lo) / 2;
    else
        relabel();
}

void Scan::unlink(int n)
{
    const int p = prev(n);
    touch(p);
    touch(n);
    Node& node = m_nodes[size_t(n)];
    for (int l = 0; l < node.levels; ++l) {
        const int a = node.link[l][1];
        const int b = node.link[l][0];
        m_nodes[size_t(a)].link[l][0] = b;
        if (b >= 0)
            m_nodes[size_t(b)].link[l][1] = a;
    }
    --m_linked;
    node.linked = false;
}

// Two neighbours that cross above the line are put on the list of crossings;
// two found in the wrong order already trade places at once.
void Scan::check(int left, int right)
{
    if (left <= 0 || right < 0)
        return;
    const Side& l = m_nodes[size_t(left)].side;
    const Side& r = m_nodes[size_t(right)].side;
    const double yEnd = std::min(l.yHigh, r.yHigh);
    if (!(yEnd > m_y))
        return;
    // Found from the two sides alone, over the height they share, whenever
    // they became neighbours.
    const double now = r.xAt(m_y) - l.xAt(m_y);
    const double atEnd = l.xAt(yEnd) - r.xAt(yEnd);
    double y = m_y;
    if (now >= 0) {
        if (!(atEnd > 0))
            return;
        const double yStart = std::max(l.yLow, r.yLow);
        const double atStart = r.xAt(yStart) - l.xAt(yStart);
        if (now > 0 && atStart >= 0)
            y = yStart + (yEnd - yStart) * (atStart / (atStart + atEnd));
    } else if (!(atEnd > 0)) {
        // Out of order here and in order at yEnd, two straight sides are so only by a rounding
        // of where they meet, within it above the line, and in order after it. Traded, they
        // were found out of order at once again, as where three sides cross at one point,
        // and traded back, for ever.
        return;
    }
    // Out of order at yEnd, they trade places by then however the crossing rounds: one
    // rounded onto yEnd and dropped left a side that leaves there on the wrong side of its
    // neighbour, and the sides entering and the counts mended there went by that order.
    if (!(y < yEnd))
        y = yEnd;
    // Two sides found neighbours again at another event are listed once.
    Node& ln = m_nodes[size_t(left)];
    const unsigned rightGeneration = m_nodes[size_t(right)].generation;
    if (ln.crossing == right && ln.crossingGeneration == rightGeneration)
        return;
    ln.crossing = right;
    ln.crossingGeneration = rightGeneration;
    m_crossings.push({std::max(y, m_y), left, right, ln.generation, rightGeneration});
}

// Neighbours u, v trade places at m_y. Only the gap between them changes its
// counts: two sides of one ring keep their changes in place, of two rings each
// change goes with its side.
void Scan::cross(int u, int v)
{
    const int p = prev(u);
    touch(p);
    touch(u);
    touch(v);
    Node& a = m_nodes[size_t(u)];
    Node& b = m_nodes[size_t(v)];
    const int c0A = p > 0 ? m_nodes[size_t(p)].inA : 0;
    const int c0B = p > 0 ? m_nodes[size_t(p)].inB : 0;
    const int c1A = a.inA;
    const int c1B = a.inB;
    const int c2A = b.inA;
    const int c2B = b.inB;
    for (int l = 0; l < std::min(a.levels, b.levels); ++l) {
        const int before = a.link[l][1];
        const int after = b.link[l][0];
        m_nodes[size_t(before)].link[l][0] = v;
        b.link[l][1] = before;
        b.link[l][0] = u;
        a.link[l][1] = v;
        a.link[l][0] = after;
        if (after >= 0)
            m_nodes[size_t(after)].link[l][1] = u;
    }
    // A level only one of them is on has nothing of the other between its neighbours.
    std::swap(a.label, b.label);
    if (a.ring != b.ring) {
        b.inA = c0A + c2A - c1A;
        b.inB = c0B + c2B - c1B;
    }
    a.inA = c2A;
    a.inB = c2B;
    if (a.ring == b.ring) {
        b.inA = c1A;
        b.inB = c1B;
    }
    check(p, v);
    check(u, next(u));
}

// Moves every side that starts at or below y0 onto the line.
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
            int slot;
            if (m_free.empty()) {
                slot = int(m_nodes.size());
                m_nodes.emplace_back();
            } else {
                slot = m_free.back();
                m_free.pop_back();
            }
            Node& node = m_nodes[size_t(slot)];
            node.side = {yl, yh, e.xLow - m_ox, e.xHigh - m_ox, (e.xHigh - e.xLow) / (e.yHigh - e.yLow)};
            node.ring = src.firstRing + e.ring;
            node.leaving = false;
            node.changed = true;
            node.crossing = -1;
            const int head = m_ringHead[size_t(node.ring)];
            node.ringPrev = -1;
            node.ringNext = head;
            if (head >= 0)
                m_nodes[size_t(head)].ringPrev = slot;
            m_ringHead[size_t(node.ring)] = slot;
            m_ends.push({yh, slot});
            m_changed.push_back(slot);
            m_entered.push_back(slot);
        }
    }
    // In the order of the line, not of the lists: the same places whichever
    // list a side came from.
    std::sort(m_entered.begin(), m_entered.end(), [this](int l, int r) {
        const Side& a = m_nodes[size_t(l)].side;
        const Side& b = m_nodes[size_t(r)].side;
        const double xa = a.xAt(m_y);
        const double xb = b.xAt(m_y);
        if (xa != xb)
            return xa < xb;
        if (a.slope != b.slope)
            return a.slope < b.slope;
        return a.yHigh < b.yHigh;
    });
    for (int n : m_entered)
        insert(n);
}

// The sides of one ring that enter or leave here, m_changed[begin, end) in
// the order of the line: the gaps whose parity in that ring differs before
// and after are those with an odd number of them to the left, and only those
// are walked.
void Scan::mendRing(size_t begin, size_t end)
{
    const int first = m_changed[begin];
    const int ring = m_nodes[size_t(first)].ring;
    const std::uint64_t from = m_nodes[size_t(first)].label;
    int parity = 0;
    for (int n = m_ringHead[size_t(ring)]; n >= 0; n = m_nodes[size_t(n)].ringNext)
        parity ^= m_nodes[size_t(n)].label < from ? 1 : 0;
    int before = parity;
    int after = parity;
    size_t left = end - begin;
    const bool a = ring < m_firstB;
    for (int n = first; n >= 0 && (left > 0 || before != after); n = next(n)) {
        Node& node = m_nodes[size_t(n)];
        if (node.ring == ring) {
            if (!(node.changed && !node.leaving))
                before ^= 1;
            if (!node.leaving)
                after ^= 1;
            if (node.changed)
                --left;
        }
        if (before != after) {
            touch(n);
            (a ? node.inA : node.inB) += after - before;
        }
    }
}

// The sides that end at y leave, those that start there enter, and the rings
// they belong to are mended.
void Scan::events(double y, bool first)
{
    m_changed.clear();
    while (!m_ends.empty() && m_ends.top().first <= y) {
        const int n = m_ends.top().second;
        m_ends.pop();
        m_nodes[size_t(n)].leaving = true;
        m_nodes[size_t(n)].changed = true;
        m_changed.push_back(n);
    }
    enter(y);
    if (m_changed.empty())
        return;
    std::sort(m_changed.begin(), m_changed.end(), [this](int l, int r) {
        const Node& a = m_nodes[size_t(l)];
        const Node& b = m_nodes[size_t(r)];
        return a.ring < b.ring || (a.ring == b.ring && a.label < b.label);
    });
    // Many changes at once, as where the scan starts: one pass over the line.
    if (first || m_changed.size() * 4 > m_linked) {
        recount();
    } else {
        for (size_t b = 0; b < m_changed.size();) {
            size_t e = b + 1;
            while (e < m_changed.size() && m_nodes[size_t(m_changed[e])].ring == m_nodes[size_t(m_changed[b])].ring)
                ++e;
            mendRing(b, e);
            b = e;
        }
    }
    m_survivors.clear();
    for (int n : m_changed) {
        Node& node = m_nodes[size_t(n)];
        const size_t ring = size_t(node.ring);
        const bool wasOdd = m_ringSides[ring] & 1;
        node.changed = false;
        if (!node.leaving) {
            ++m_ringSides[ring];
        } else {
            --m_ringSides[ring];
            const int p = prev(n);
            m_survivors.push_back({p, m_nodes[size_t(p)].generation});
            unlink(n);
            if (node.ringPrev >= 0)
                m_nodes[size_t(node.ringPrev)].ringNext = node.ringNext;
            else
                m_ringHead[ring] = node.ringNext;
            if (node.ringNext >= 0)
                m_nodes[size_t(node.ringNext)].ringPrev = node.ringPrev;
            ++node.generation;
            node.leaving = false;
            m_free.push_back(n);
        }
        if (wasOdd != bool(m_ringSides[ring] & 1))
            m_oddRings += wasOdd ? -1 : 1;
    }
    // Those that entered, and those a side left from, meet their new neighbours.
    for (const auto& [n, generation] : m_survivors) {
        if (m_nodes[size_t(n)].generation == generation)
            check(n, next(n));
    }
    for (int n : m_entered) {
        check(prev(n), n);
        check(n, next(n));
    }
    m_entered.clear();
    settle();
}

// The pieces between events: the covered width is linear within each, so its
// value at the middle times the height is the piece's exact area. A ring left
// open has an odd number of active sides; while one has, each piece's width is
// swept along the line as the sides lie at its middle.
void Scan::advance(double y)
{
    if (!(y > m_y))
        return;
    const double h = y - m_y;
    const double mid = m_y + 0.5 * h;
    if (m_oddRings == 0) {
        m_total += h * (m_width.value() + 0.5 * h * m_slope.value());
    } else {
        m_line.clear();
        for (int n = next(0); n >= 0; n = next(n))
            m_line.push_back({m_nodes[size_t(n)].side.xAt(mid), m_nodes[size_t(n)].ring});
        // The line's order may trail the middle by a rounding.
        std::stable_sort(m_line.begin(), m_line.end(), [](const Active& l, const Active& r) { return l.xm < r.xm; });
        m_total += h * width(m_line);
    }
    m_width.add(h * m_slope.value());
    m_y = y;
}

// Every side end is an event, so a side is active from its lower end to its
// upper end; between events the sides are straight and the width is linear,
// and where two sides cross the crossing is an event too.
double Scan::integrate()
{
    double y = 0;
    if (!nextOrdinate(y))
        return 0;
    m_y = y;
    events(y, true);
    bool more = nextOrdinate(y);
    while (more) {
        // Crossings at the next ordinate come before its ends and starts, which go by the order.
        if (!m_crossings.empty() && m_crossings.top().y <= y) {
            // The crossings at one ordinate are one event.
            const double at = std::max(m_crossings.top().y, m_y);
            advance(at);
            while (!m_crossings.empty() && std::max(m_crossings.top().y, m_y) <= at) {
                const Crossing c = m_crossings.top();
                m_crossings.pop();
                Node& l = m_nodes[size_t(c.left)];
                if (l.generation != c.leftGeneration)
                    continue;
                // Taken off the list, in time or too late: the pair may be listed again.
                if (l.crossing == c.right && l.crossingGeneration == c.rightGeneration)
                    l.crossing = -1;
                if (m_nodes[size_t(c.right)].generation == c.rightGeneration && l.link[0][0] == c.right)
                    cross(c.left, c.right);
            }
            settle();
            continue;
        }
        advance(y);
        events(y, false);
        more = nextOrdinate(y);
    }
    return m_total;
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

// Sides in the order a scan takes them from one list, by every field: the
// order the rings were given in is gone. A type of its own, so a sort inlines it.
struct SideBefore {
    bool operator()(const RingSet::Edge& l, const RingSet::Edge& r) const
    {
        if (l.yLow != r.yLow)
            return l.yLow < r.yLow;
        if (l.xLow != r.xLow)
            return l.xLow < r.xLow;
        if (l.yHigh != r.yHigh)
            return l.yHigh < r.yHigh;
        return l.xHigh < r.xHigh;
    }
};

// A ring as the windows of a cover read it: its sides, lower end first, by
// yLow ascending; its tallest side; its box.
struct Held {
    const RingSet::Edge* begin;
    const RingSet::Edge* end;
    double tallest;
    Geometria::Box box;
    bool level;  // it has level sides too, which run between ends of its sides
};

// Whether the side meets the closed window. Where the rounding of the side's
// line leaves a corner in doubt it is taken to meet: a window then is only
// scanned where it could have been skipped.
bool meets(const RingSet::Edge& e, const Geometria::Box& w)
{
    if (std::max(e.xLow, e.xHigh) < w.x0 || std::min(e.xLow, e.xHigh) > w.x1 || e.yHigh < w.y0 || e.yLow > w.y1)
        return false;
    const double dx = e.xHigh - e.xLow;
    const double dy = e.yHigh - e.yLow;
    int left = 0;
    int right = 0;
    for (const double cx : {w.x0, w.x1}) {
        for (const double cy : {w.y0, w.y1}) {
            const double t1 = dx * (cy - e.yLow);
            const double t2 = (cx - e.xLow) * dy;
            const double doubt = 1e-14 * (std::abs(t1) + std::abs(t2));
            if (t1 - t2 > doubt)
                ++left;
            else if (t1 - t2 < -doubt)
                ++right;
            else
                return true;
        }
    }
    return left != 0 && right != 0;
}

// Fewer rings than this are scanned as they are, without asking whether a cover pays.
constexpr size_t kCoverRings = 256;

// The two halves of a box, cut across its longer side.
std::pair<Geometria::Box, Geometria::Box> halves(const Geometria::Box& w)
{
    Geometria::Box low = w;
    Geometria::Box high = w;
    if (w.x1 - w.x0 >= w.y1 - w.y0)
        low.x1 = high.x0 = 0.5 * (w.x0 + w.x1);
    else
        low.y1 = high.y0 = 0.5 * (w.y0 + w.y1);
    return {low, high};
}

// A measure whose rings are packed many deep, taken in windows: a binary tree
// of halves of the measured box. A window that lies wholly inside one ring of B
// adds nothing, one wholly inside a ring of A adds its own area less what B
// covers of it, and only where sides cross the window and no ring holds it is
// it halved again or, once few sides cross it, scanned with the sides clipped
// to it. So the crossings of sides buried under rings that cover them are
// never scanned, where the plain scan takes every one as an event.
//
// Each window's figure is a function of the window and of the rings alone,
// taken in an order of their own, and the windows are added in the tree's
// order: the digits do not depend on how the lists are split or numbered.
class Cover {
public:
    Cover(std::vector<Held> rings, size_t ringsOfA) : m_rings(std::move(rings)), m_firstB(ringsOfA) {}

    // Whether windows pay on the measured box `root`: many rings, most of them
    // within one half of it, whose boxes lie 16 deep or more over the box they
    // crowd into. A nest of rings each across the box, or rings spread thin or
    // a few deep, are scanned as they were.
    bool pays(const Geometria::Box& root) const;
    // The area of (union of A) minus (union of B) within `root`, which holds A.
    double area(const Geometria::Box& root);

private:
    enum class Place { Apart, Holds, Crosses };
    // Where the window lies to ring r; `sides` counts its sides that meet it.
    Place place(const Held& r, const Geometria::Box& w, size_t& sides) const;
    double window(const Geometria::Box& w, size_t depth, int stalled, bool wholeA);
    double scan(const Geometria::Box& w, const std::vector<int>& a, const std::vector<int>& b, bool wholeA);
    void clip(const Held& r, const Geometria::Box& w, int ring, int list);

    // Few enough sides to scan a window; halvings at most; halvings in a row
    // that leave a window crossed by nearly as many rings before it is scanned.
    static constexpr size_t kScanSides = 48;
    static constexpr size_t kDepth = 60;
    static constexpr int kStalled = 4;

    std::vector<Held> m_rings;  // A's first
    size_t m_firstB;
    // Per depth of the tree: the rings of A and of B crossing that window.
    std::vector<std::vector<int>> m_a;
    std::vector<std::vector<int>> m_b;
    std::vector<RingSet::Edge> m_sides[2];  // of a window's scan, A's and B's
    std::vector<double> m_ys[2];
};

bool Cover::pays(const Geometria::Box& root) const
{
    if (m_rings.size() < kCoverRings)
        return false;
    const double whole = (root.x1 - root.x0) * (root.y1 - root.y0);
    if (!(whole > 0))
        return false;
    // Most rings within one half: asked first, as it turns a nest away soonest.
    const auto [low, high] = halves(root);
    size_t inHalves = 0;
    for (const Held& r : m_rings) {
        inHalves += size_t(r.box.meets(low)) + size_t(r.box.meets(high));
        if (2 * inHalves > 3 * m_rings.size())
            return false;
    }
    // The rings' boxes cut to the root; those that fill more than half of it
    // (the perimeter round a crowd of parcels) say nothing of how deep the
    // others lie, and are left out of the box they crowd into.
    const auto cut = [&root](const Geometria::Box& b) {
        return Geometria::Box{std::max(b.x0, root.x0), std::max(b.y0, root.y0), std::min(b.x1, root.x1),
                              std::min(b.y1, root.y1)};
    };
    const auto areaOf = [](const Geometria::Box& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); };
    Geometria::Box crowd;
    for (const Held& r : m_rings) {
        const Geometria::Box b = cut(r.box);
        if (!b.isEmpty() && areaOf(b) <= 0.5 * whole)
            crowd.add(b);
    }
    const double crowdArea = crowd.isEmpty() ? 0.0 : areaOf(crowd);
    if (!(crowdArea > 0))
        return false;
    // In 1024ths of the crowd's box, each ring's share rounded down, so the
    // sum is the same in any order.
    std::uint64_t depth = 0;
    for (const Held& r : m_rings) {
        const Geometria::Box b = cut(r.box);
        if (!b.isEmpty() && areaOf(b) <= 0.5 * whole)
            depth += std::uint64_t(std::floor(1024.0 * areaOf(b) / crowdArea));
    }
    return depth >= 16 * 1024;
}

double Cover::area(const Geometria::Box& root)
{
    m_a.assign(kDepth + 2, {});
    m_b.assign(kDepth + 2, {});
    for (size_t r = 0; r < m_rings.size(); ++r)
        (r < m_firstB ? m_a : m_b)[0].push_back(int(r));
    return window(root, 0, 0, false);
}

Cover::Place Cover::place(const Held& r, const Geometria::Box& w, size_t& sides) const
{
    if (!r.box.meets(w))
        return Place::Apart;
    // A ring's path runs through every ordinate of its box and every abscissa:
    // one that lies within the window's width and reaches its height, or the
    // other way round, passes through the window.
    if ((r.box.x0 >= w.x0 && r.box.x1 <= w.x1) || (r.box.y0 >= w.y0 && r.box.y1 <= w.y1)) {
        sides = size_t(r.end - r.begin);
        return Place::Crosses;
    }
    const auto from = [&r](double y) {
        // A side starting lower ends below y: its height is at most the tallest.
        return std::lower_bound(r.begin, r.end, y - 2 * r.tallest - 1.0,
                                [](const RingSet::Edge& e, double v) { return e.yLow < v; });
    };
    // A level side is not among the sides; it runs at the ordinate of the ends
    // of two sides, so where none ends within the window's height, none is in it.
    bool levelWithin = false;
    for (const RingSet::Edge* e = from(w.y0); e != r.end && e->yLow <= w.y1; ++e) {
        if (e->yHigh < w.y0)
            continue;
        if (meets(*e, w))
            ++sides;
        levelWithin = levelWithin || (r.level && (e->yLow >= w.y0 || e->yHigh <= w.y1));
    }
    if (sides > 0)
        return Place::Crosses;
    if (levelWithin) {
        sides = 1;
        return Place::Crosses;
    }
    // No side meets the window: it lies wholly inside the ring's fill or wholly
    // outside it, and outside where the ring's box does not hold it.
    if (!(r.box.x0 <= w.x0 && r.box.x1 >= w.x1 && r.box.y0 <= w.y0 && r.box.y1 >= w.y1))
        return Place::Apart;
    const double cx = 0.5 * (w.x0 + w.x1);
    const double cy = 0.5 * (w.y0 + w.y1);
    bool odd = false;
    for (const RingSet::Edge* e = from(cy); e != r.end && e->yLow <= cy; ++e)
        odd ^= Geometria::detail::windingStep(e->xLow, e->yLow, e->xHigh, e->yHigh, cx, cy) != 0;
    return odd ? Place::Holds : Place::Apart;
}

double Cover::window(const Geometria::Box& w, size_t depth, int stalled, bool wholeA)
{
    std::vector<int>& a = m_a[depth + 1];
    std::vector<int>& b = m_b[depth + 1];
    a.clear();
    b.clear();
    size_t sidesB = 0;
    for (int r : m_b[depth]) {
        size_t n = 0;
        const Place p = place(m_rings[size_t(r)], w, n);
        if (p == Place::Holds)
            return 0;
        if (p == Place::Crosses) {
            b.push_back(r);
            sidesB += n;
        }
    }
    size_t sidesA = 0;
    if (!wholeA) {
        for (int r : m_a[depth]) {
            size_t n = 0;
            const Place p = place(m_rings[size_t(r)], w, n);
            if (p == Place::Holds) {
                wholeA = true;
                break;
            }
            if (p == Place::Crosses) {
                a.push_back(r);
                sidesA += n;
            }
        }
    }
    if (wholeA) {
        a.clear();
        sidesA = 2;
        if (b.empty())
            return (w.x1 - w.x0) * (w.y1 - w.y0);
    } else if (a.empty()) {
        return 0;
    }
    if (sidesA + sidesB <= kScanSides || depth + 1 >= kDepth)
        return scan(w, a, b, wholeA);
    const auto [low, high] = halves(w);
    // Halves that most of the rings reach both of, as in a nest of rings each
    // across the window: a few such halvings in a row, and the window is scanned.
    size_t inHalves = 0;
    for (const std::vector<int>* list : {&a, &b}) {
        for (int r : *list)
            inHalves += size_t(m_rings[size_t(r)].box.meets(low)) + size_t(m_rings[size_t(r)].box.meets(high));
    }
    stalled = 4 * inHalves > 7 * (a.size() + b.size()) ? stalled + 1 : 0;
    if (stalled >= kStalled)
        return scan(w, a, b, wholeA);
    const double first = window(low, depth + 1, stalled, wholeA);
    return first + window(high, depth + 1, stalled, wholeA);
}

// The sides of ring r within the window's height, clipped to its width: a
// part beyond a wall of the window runs up that wall instead. The ring's fill
// keeps its parity inside the window, as the moved parts cross no point of it.
void Cover::clip(const Held& r, const Geometria::Box& w, int ring, int list)
{
    std::vector<RingSet::Edge>& sides = m_sides[list];
    std::vector<double>& ys = m_ys[list];
    const auto piece = [&](double y0, double x0, double y1, double x1) {
        if (!(y1 > y0))
            return;
        sides.push_back({y0, y1, x0, x1, ring});
        for (const double y : {y0, y1}) {
            if (y >= w.y0 && y <= w.y1)
                ys.push_back(y);
        }
    };
    const RingSet::Edge* e = std::lower_bound(r.begin, r.end, w.y0 - 2 * r.tallest - 1.0,
                                              [](const RingSet::Edge& s, double v) { return s.yLow < v; });
    for (; e != r.end && e->yLow < w.y1; ++e) {
        if (!(e->yHigh > w.y0))
            continue;
        const double xa = e->xLow;
        const double xb = e->xHigh;
        if (std::max(xa, xb) <= w.x0) {
            piece(e->yLow, w.x0, e->yHigh, w.x0);
        } else if (std::min(xa, xb) >= w.x1) {
            piece(e->yLow, w.x1, e->yHigh, w.x1);
        } else if (std::min(xa, xb) >= w.x0 && std::max(xa, xb) <= w.x1) {
            piece(e->yLow, xa, e->yHigh, xb);
        } else {
            // Through one wall or both, met in the order the side rises.
            const double rise = (e->yHigh - e->yLow) / (xb - xa);
            const auto at = [&](double x) { return std::clamp(e->yLow + (x - xa) * rise, e->yLow, e->yHigh); };
            const double wallIn = xa < xb ? w.x0 : w.x1;
            const double wallOut = xa < xb ? w.x1 : w.x0;
            const bool before = xa < xb ? xa < w.x0 : xa > w.x1;
            const bool after = xa < xb ? xb > w.x1 : xb < w.x0;
            double yIn = e->yLow;
            double xIn = xa;
            if (before) {
                yIn = at(wallIn);
                xIn = wallIn;
                piece(e->yLow, wallIn, yIn, wallIn);
            }
            double yOut = e->yHigh;
            double xOut = xb;
            if (after) {
                yOut = std::max(yIn, at(wallOut));
                xOut = wallOut;
            }
            piece(yIn, xIn, yOut, xOut);
            if (after)
                piece(yOut, wallOut, e->yHigh, wallOut);
        }
    }
}

// One window scanned, the rings crossing it clipped to it; A is the window
// itself where a ring of A holds it.
double Cover::scan(const Geometria::Box& w, const std::vector<int>& a, const std::vector<int>& b, bool wholeA)
{
    for (int list = 0; list < 2; ++list) {
        m_sides[list].clear();
        m_ys[list].clear();
    }
    int ring = 0;
    if (wholeA) {
        m_sides[0].push_back({w.y0, w.y1, w.x0, w.x0, 0});
        m_sides[0].push_back({w.y0, w.y1, w.x1, w.x1, 0});
        m_ys[0] = {w.y0, w.y1};
        ring = 1;
    } else {
        for (int r : a)
            clip(m_rings[size_t(r)], w, ring++, 0);
    }
    const int ringsOfA = ring;
    // Numbered within each list, as the scan numbers B's after A's.
    int ringsOfB = 0;
    for (int r : b)
        clip(m_rings[size_t(r)], w, ringsOfB++, 1);
    if (m_sides[0].empty())
        return 0;
    for (int list = 0; list < 2; ++list) {
        std::sort(m_sides[list].begin(), m_sides[list].end(), SideBefore());
        std::vector<double>& ys = m_ys[list];
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    }
    // The window's ends cut its first and last slabs, as a band's do.
    std::vector<double>& ysB = m_ys[1];
    if (ysB.empty() || ysB.front() != w.y0)
        ysB.insert(ysB.begin(), w.y0);
    if (ysB.back() != w.y1)
        ysB.push_back(w.y1);
    Source sources[2] = {{m_sides[0].data(), m_sides[0].data() + m_sides[0].size(), 0},
                         {m_sides[1].data(), m_sides[1].data() + m_sides[1].size(), ringsOfA}};
    Scan s(sources, m_sides[1].empty() ? 1 : 2, m_ys[0].data(), m_ys[0].data() + m_ys[0].size(), ysB.data(),
           ysB.data() + ysB.size(), w.x0, w.y0, ringsOfA, ringsOfA + ringsOfB);
    return s.integrate();
}

}  // namespace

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
        QPointF first;
        bool level = false;
        for (const QPointF& p : points) {
            // A vertex that is not a number cannot be placed; it is dropped and
            // its neighbours are joined.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            if (!havePrevious)
                first = p;
            box.add(p);
            const bool side = havePrevious && previous.y() != p.y();
            level = level || (havePrevious && !side && previous.x() != p.x());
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
        m_ringClosed.push_back(havePrevious && Geometria::samePoint(previous, first));
        m_ringLevel.push_back(level);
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
        std::sort(sides.begin(), sides.end(), SideBefore());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    }

    // The given rings as a cover reads them, those with no side that is not
    // level left out; false where one is left open, as a cover takes each
    // ring's fill by its parity.
    static bool held(const RingSetParts& parts, const std::vector<RingSetParts::RingRef>& rings,
                     std::vector<Held>& out)
    {
        for (const RingSetParts::RingRef& r : rings)
            if (!held(*parts.m_given[size_t(r.part)], r.ring, out))
                return false;
        return true;
    }
    static bool held(const RingSet& set, int ring, std::vector<Held>& out)
    {
        const size_t k = size_t(ring);
        if (!set.m_ringClosed[k])
            return false;
        const RingSet::Edge* begin = set.m_byRing.data() + set.m_ringStart[k];
        const RingSet::Edge* end = set.m_byRing.data() + set.m_ringStart[k + 1];
        if (begin != end)
            out.push_back({begin, end, set.m_ringTallest[k], set.m_boxes[k], set.m_ringLevel[k]});
        return true;
    }

    // The measure in windows (see Cover) where they pay: whether they did, and the area.
    // `rings` holds A's first, then B's.
    static bool covered(std::vector<Held> rings, size_t ringsOfA, const Geometria::Box& root, double& area)
    {
        Cover cover(std::move(rings), ringsOfA);
        if (!cover.pays(root))
            return false;
        area = cover.area(root);
        return true;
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
        double right = -std::numeric_limits<double>::infinity();
        for (const RingSetParts::RingRef& r : ringsOfA) {
            const Geometria::Box& box = a.m_given[size_t(r.part)]->m_boxes[size_t(r.ring)];
            ox = std::min(ox, box.x0);
            right = std::max(right, box.x1);
        }
        if (ringsOfA.size() + ringsOfB.size() >= kCoverRings) {
            std::vector<Held> rings;
            rings.reserve(ringsOfA.size() + ringsOfB.size());
            double area = 0;
            if (held(a, ringsOfA, rings)) {
                const size_t heldOfA = rings.size();
                if (held(b, ringsOfB, rings) &&
                    covered(std::move(rings), heldOfA, Geometria::Box{ox, lo, right, hi}, area))
                    return area;
            }
        }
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

        if (size_t(ringsOfA) + ringsOfB.size() >= kCoverRings) {
            std::vector<Held> rings;
            rings.reserve(size_t(ringsOfA) + ringsOfB.size());
            bool closed = true;
            for (size_t k = 0; closed && k < a.count; ++k) {
                for (int r = 0; closed && r < int(a.parts[k]->m_boxes.size()); ++r)
                    closed = held(*a.parts[k], r, rings);
            }
            const size_t heldOfA = rings.size();
            double area = 0;
            if (closed && held(b, ringsOfB, rings) &&
                covered(std::move(rings), heldOfA, Geometria::Box{boxA.x0, yMin, boxA.x1, yMax}, area))
                return area;
        }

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
    m_tree = Geometria::BoxTree(boxes);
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

namespace {

// The sign of (b - a) x (c - a), the turn the point-in-ring rule takes, or 0
// where rounding could have turned it: twice the first error bound of
// Shewchuk's orientation filter, so a sign given is the exact one.
int turn(const QPointF& a, const QPointF& b, const QPointF& c)
{
    const double l = (b.x() - a.x()) * (c.y() - a.y());
    const double r = (c.x() - a.x()) * (b.y() - a.y());
    const double det = l - r;
    const double doubt = 6.7e-16 * (std::abs(l) + std::abs(r));
    return det > doubt ? 1 : det < -doubt ? -1 : 0;
}

// Whether the sides p-q and a-b surely share no point.
bool apart(const QPointF& p, const QPointF& q, const QPointF& a, const QPointF& b)
{
    if (std::max(p.x(), q.x()) < std::min(a.x(), b.x()) || std::max(a.x(), b.x()) < std::min(p.x(), q.x()) ||
        std::max(p.y(), q.y()) < std::min(a.y(), b.y()) || std::max(a.y(), b.y()) < std::min(p.y(), q.y()))
        return true;
    return turn(a, b, p) * turn(a, b, q) == 1 || turn(p, q, a) * turn(p, q, b) == 1;
}

}  // namespace

bool liesInside(const UsageTable::Ring& inner, const UsageTable::Ring& outer, const Geometria::Box& outerBox,
                const Geometria::EdgeIndex* index)
{
    if (inner.size() < 2 || outer.size() < 4 || inner.first() != inner.last() || outer.first() != outer.last())
        return false;
    // Visits outer's sides whose boxes meet `box` until a visit returns true.
    const auto anySide = [&](const Geometria::Box& box, const auto& visit) {
        if (index)
            return index->anyEdgeMeeting(box, [&visit](const QPointF& a, const QPointF& b, int, int) { return visit(a, b); });
        for (int i = 0; i + 1 < outer.size(); ++i) {
            const QPointF& a = outer[i];
            const QPointF& b = outer[i + 1];
            if (std::max(a.x(), b.x()) >= box.x0 && std::min(a.x(), b.x()) <= box.x1 &&
                std::max(a.y(), b.y()) >= box.y0 && std::min(a.y(), b.y()) <= box.y1 && visit(a, b))
                return true;
        }
        return false;
    };
    for (int i = 0; i + 1 < inner.size(); ++i) {
        const QPointF& p = inner[i];
        const QPointF& q = inner[i + 1];
        const Geometria::Box side{std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::max(p.x(), q.x()),
                                  std::max(p.y(), q.y())};
        if (anySide(side, [&](const QPointF& a, const QPointF& b) { return !apart(p, q, a, b); }))
            return false;
    }
    // The rule counts the sides that the ray from the vertex towards +x meets,
    // by the vertex's side of each.
    const QPointF& p = inner.first();
    if (anySide(Geometria::Box{p.x(), p.y(), std::max(p.x(), outerBox.x1), p.y()},
                [&p](const QPointF& a, const QPointF& b) { return turn(a, b, p) == 0; }))
        return false;
    return index ? index->insideAny(p) : Geometria::insideOdd(outer, p);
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

PolylinesByLayer::PolylinesByLayer(const UsageTable::Input& input)
{
    // Drawings hold many polylines on few layers: each raw layer name is decided once.
    QHash<QString, size_t> at;
    for (int i = 0; i < input.polylines.size(); ++i) {
        const QString& layer = input.polylines[i].layer;
        auto it = at.constFind(layer);
        if (it == at.constEnd()) {
            it = at.insert(layer, m_layers.size());
            m_layers.push_back({UsageTable::normalize(layer), input.layersOn.contains(layer), {}});
        }
        m_layers[it.value()].polylines.push_back(i);
    }
}

std::vector<int> PolylinesByLayer::on(const QStringList& keys) const
{
    std::vector<int> out;
    int layers = 0;
    for (const Layer& layer : m_layers) {
        if (layer.on && keys.contains(layer.key)) {
            out.insert(out.end(), layer.polylines.begin(), layer.polylines.end());
            ++layers;
        }
    }
    // Each layer's are ascending already.
    if (layers > 1)
        std::sort(out.begin(), out.end());
    return out;
}

UsageTable::Rings rings(const UsageTable::Input& input, const QStringList& layers, int* openCount,
                        int* unmeasurableCount, const PolylinesByLayer* byLayer,
                        const std::function<void(const UsageTable::Ring&)>& taken)
{
    QStringList keys;
    for (const QString& name : layers) {
        if (!name.trimmed().isEmpty())
            keys.append(UsageTable::normalize(name));
    }
    UsageTable::Rings out;
    if (keys.isEmpty())
        return out;
    std::optional<PolylinesByLayer> local;
    if (!byLayer)
        byLayer = &local.emplace(input);
    const std::vector<int> polylines = byLayer->on(keys);
    out.reserve(qsizetype(polylines.size()));
    for (int i : polylines) {
        // Closure is judged on the vertices that remain. A ring whose first vertex is lost
        // has lost its closing copy with it: its remaining ends are joined.
        bool dropped = false;
        const UsageTable::Ring p = Geometria::measurablePoints(input.polylines[i].points, &dropped);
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
            if (taken)
                taken(std::as_const(out).last());
        } else if (openCount) {
            ++*openCount;
        }
    }
    return out;
}

}  // namespace LandTable
