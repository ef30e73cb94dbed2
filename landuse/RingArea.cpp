#include "RingArea.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace LandTable::detail {

namespace {

// One side in the local frame of a measure.
struct Side {
    double yLow;
    double yHigh;
    double xLow;
    double xHigh;
    double slope;  // dx/dy
    int ring;
    bool fromA;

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

// An active side with its abscissae at the bottom, the top and the middle of the slab.
struct Active {
    double xb;
    double xt;
    double xm;
    int side;
};

class Scan {
public:
    std::vector<Side> sides;  // by yLow ascending
    std::vector<double> ys;   // distinct event ordinates, ascending
    int ringCount = 0;

    double integrate();

private:
    std::vector<std::uint8_t> m_parity;
    std::vector<int> m_count;
    std::vector<int> m_last;
    std::vector<Active> m_active;
    std::vector<Active> m_byTop;
    std::vector<Active> m_piece;
    std::vector<double> m_cuts;

    double width(const std::vector<Active>& ordered);
};

// Covered width of one scan line, the active sides ordered by xm: each ring is
// inside between its 1st and 2nd crossing, 3rd and 4th, ...; a point counts when
// some ring of A holds it and no ring of B does.
double Scan::width(const std::vector<Active>& ordered)
{
    const size_t n = ordered.size();
    int inA = 0;
    int inB = 0;
    double w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && inA > 0 && inB == 0)
            w += ordered[i].xm - ordered[i - 1].xm;
        const Side& s = sides[size_t(ordered[i].side)];
        std::uint8_t& p = m_parity[size_t(s.ring)];
        p ^= 1;
        (s.fromA ? inA : inB) += p ? 1 : -1;
    }
    if (inA == 0 && inB == 0)
        return w;

    // A ring left open has an odd number of crossings here: its last one pairs
    // with nothing and is dropped, as if the line ended there.
    for (const Active& a : ordered) {
        const int r = sides[size_t(a.side)].ring;
        m_parity[size_t(r)] = 0;
        ++m_count[size_t(r)];
        m_last[size_t(r)] = int(&a - ordered.data());
    }
    inA = inB = 0;
    w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && inA > 0 && inB == 0)
            w += ordered[i].xm - ordered[i - 1].xm;
        const Side& s = sides[size_t(ordered[i].side)];
        if ((m_count[size_t(s.ring)] & 1) && m_last[size_t(s.ring)] == int(i))
            continue;
        std::uint8_t& p = m_parity[size_t(s.ring)];
        p ^= 1;
        (s.fromA ? inA : inB) += p ? 1 : -1;
    }
    for (const Active& a : ordered) {
        const int r = sides[size_t(a.side)].ring;
        m_parity[size_t(r)] = 0;
        m_count[size_t(r)] = 0;
    }
    return w;
}

// Every side end is an event, so a side is active for whole slabs: from the slab
// whose bottom is its lower end to the slab whose top is its upper end. Inside a
// slab the sides are straight; where none cross, the covered width is linear in y
// and its value at the middle times the height is the exact area of the slab.
// Where sides cross, the slab is cut at the crossings first.
double Scan::integrate()
{
    m_parity.assign(size_t(ringCount), 0);
    m_count.assign(size_t(ringCount), 0);
    m_last.assign(size_t(ringCount), -1);
    m_active.clear();

    double total = 0;
    size_t next = 0;
    for (size_t j = 1; j < ys.size(); ++j) {
        const double y0 = ys[j - 1];
        const double y1 = ys[j];

        size_t kept = 0;
        for (const Active& a : m_active) {
            if (sides[size_t(a.side)].yHigh > y0)
                m_active[kept++] = a;
        }
        m_active.resize(kept);
        while (next < sides.size() && sides[next].yLow <= y0) {
            m_active.push_back({0, 0, 0, int(next)});
            ++next;
        }

        bool anyA = false;
        for (Active& a : m_active) {
            const Side& s = sides[size_t(a.side)];
            a.xb = s.xAt(y0);
            a.xt = s.xAt(y1);
            a.xm = 0.5 * (a.xb + a.xt);
            anyA = anyA || s.fromA;
        }
        if (!anyA)
            continue;

        // The order of the previous slab's top is this slab's bottom order, so
        // insertion sort has little to do.
        const auto before = [](const Active& l, const Active& r) {
            return l.xb < r.xb || (l.xb == r.xb && l.xt < r.xt);
        };
        for (size_t i = 1; i < m_active.size(); ++i) {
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
            total += (y1 - y0) * width(m_active);
            continue;
        }

        // Sorting by the top abscissa swaps exactly the pairs of sides that cross
        // inside the slab; each swap gives one crossing ordinate.
        m_cuts.clear();
        m_byTop = m_active;
        for (size_t i = 1; i < m_byTop.size(); ++i) {
            const Active v = m_byTop[i];
            size_t p = i;
            while (p > 0 && m_byTop[p - 1].xt > v.xt) {
                const Active& u = m_byTop[p - 1];
                const double atBottom = v.xb - u.xb;
                const double atTop = u.xt - v.xt;
                const double y = y0 + (y1 - y0) * (atBottom / (atBottom + atTop));
                if (y > y0 && y < y1)
                    m_cuts.push_back(y);
                m_byTop[p] = u;
                --p;
            }
            m_byTop[p] = v;
        }
        std::sort(m_cuts.begin(), m_cuts.end());
        m_cuts.erase(std::unique(m_cuts.begin(), m_cuts.end()), m_cuts.end());
        m_cuts.insert(m_cuts.begin(), y0);
        m_cuts.push_back(y1);

        m_piece = m_active;
        for (size_t c = 1; c < m_cuts.size(); ++c) {
            const double lo = m_cuts[c - 1];
            const double hi = m_cuts[c];
            const double mid = 0.5 * (lo + hi);
            for (Active& a : m_piece)
                a.xm = sides[size_t(a.side)].xAt(mid);
            std::sort(m_piece.begin(), m_piece.end(),
                      [](const Active& l, const Active& r) { return l.xm < r.xm; });
            total += (hi - lo) * width(m_piece);
        }
        m_active.swap(m_byTop);
    }
    return total;
}

}  // namespace

void RingSet::Box::add(double x, double y)
{
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

RingSet::RingSet(const RingList& rings)
{
    m_boxes.reserve(size_t(rings.size()));
    int ring = 0;
    for (const UsageTable::Ring& points : rings) {
        Box box;
        bool havePrevious = false;
        QPointF previous;
        for (const QPointF& p : points) {
            // A vertex that is not a number cannot be placed; it is dropped and
            // its neighbours are joined.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            box.add(p.x(), p.y());
            if (havePrevious && previous.y() != p.y()) {
                if (previous.y() < p.y())
                    m_edges.push_back({previous.y(), p.y(), previous.x(), p.x(), ring});
                else
                    m_edges.push_back({p.y(), previous.y(), p.x(), previous.x(), ring});
            }
            previous = p;
            havePrevious = true;
        }
        m_boxes.push_back(box);
        if (box.x0 <= box.x1)
            m_box.add(box.x0, box.y0), m_box.add(box.x1, box.y1);
        ++ring;
    }
    std::sort(m_edges.begin(), m_edges.end(), [](const Edge& l, const Edge& r) { return l.yLow < r.yLow; });
    m_ys.reserve(2 * m_edges.size());
    for (const Edge& e : m_edges) {
        m_ys.push_back(e.yLow);
        m_ys.push_back(e.yHigh);
    }
    std::sort(m_ys.begin(), m_ys.end());
    m_ys.erase(std::unique(m_ys.begin(), m_ys.end()), m_ys.end());
}

bool RingSet::meets(const RingSet& other) const
{
    return !isEmpty() && !other.isEmpty() && m_box.meets(other.m_box);
}

double uncoveredArea(const RingSet& a, const RingSet& b)
{
    if (a.isEmpty())
        return 0;
    const double yMin = a.m_ys.front();
    const double yMax = a.m_ys.back();
    // The local origin: coordinates near it keep all their digits when the
    // origin is subtracted, and products stay at the size of the drawing.
    const double ox = a.m_box.x0;
    const double oy = yMin;

    // Rings of B whose box does not meet A's cannot take anything from A.
    std::vector<std::uint8_t> useB(b.m_boxes.size(), 0);
    bool anyB = false;
    for (size_t r = 0; r < b.m_boxes.size(); ++r) {
        useB[r] = b.m_boxes[r].meets(a.m_box);
        anyB = anyB || useB[r];
    }

    Scan scan;
    scan.ringCount = int(a.m_boxes.size() + b.m_boxes.size());
    const int firstB = int(a.m_boxes.size());
    scan.sides.reserve(a.m_edges.size() + (anyB ? b.m_edges.size() : 0));
    const auto add = [&](const RingSet::Edge& e, int ring, bool fromA) {
        const double yl = e.yLow - oy;
        const double yh = e.yHigh - oy;
        if (!(yl < yh))
            return;
        const double xl = e.xLow - ox;
        const double xh = e.xHigh - ox;
        scan.sides.push_back({yl, yh, xl, xh, (xh - xl) / (yh - yl), ring, fromA});
    };
    // Both lists are sorted by yLow; merging keeps the order.
    size_t ia = 0;
    size_t ib = 0;
    const size_t na = a.m_edges.size();
    const size_t nb = anyB ? b.m_edges.size() : 0;
    for (;;) {
        // Sides of B that start at or above A's top never become active.
        if (ib < nb && b.m_edges[ib].yLow >= yMax)
            ib = nb;
        if (ia == na && ib == nb)
            break;
        if (ib < nb && (ia == na || b.m_edges[ib].yLow < a.m_edges[ia].yLow)) {
            const RingSet::Edge& e = b.m_edges[ib++];
            if (useB[size_t(e.ring)] && e.yHigh > yMin)
                add(e, firstB + e.ring, false);
        } else {
            const RingSet::Edge& e = a.m_edges[ia++];
            add(e, e.ring, true);
        }
    }

    scan.ys.reserve(a.m_ys.size() + (anyB ? b.m_ys.size() : 0));
    if (anyB) {
        const auto lo = std::lower_bound(b.m_ys.begin(), b.m_ys.end(), yMin);
        const auto hi = std::upper_bound(lo, b.m_ys.end(), yMax);
        std::merge(a.m_ys.begin(), a.m_ys.end(), lo, hi, std::back_inserter(scan.ys));
    } else {
        scan.ys = a.m_ys;
    }
    for (double& y : scan.ys)
        y -= oy;
    scan.ys.erase(std::unique(scan.ys.begin(), scan.ys.end()), scan.ys.end());

    return scan.integrate();
}

double unionArea(const RingSet& set)
{
    return uncoveredArea(set, RingSet());
}

double interArea(const RingSet& a, const RingSet& b, double unionOfA)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const double d = unionOfA - uncoveredArea(a, b);
    return d > 0 ? d : 0;
}

double interArea(const RingSet& a, const RingSet& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    return interArea(a, b, unionArea(a));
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

RingList join(std::initializer_list<const RingList*> lists)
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

UsageTable::Rings rings(const UsageTable::Input& input, const QStringList& layers, int* openCount)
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
        const UsageTable::Ring& p = line.points;
        if (p.size() >= 4 && std::hypot(p.last().x() - p.first().x(), p.last().y() - p.first().y()) <= 0.01) {
            // A gap left open would leave one side out of the measure.
            out.append(p);
            out.last().last() = p.first();
        } else if (openCount) {
            ++*openCount;
        }
    }
    return out;
}

}  // namespace LandTable
