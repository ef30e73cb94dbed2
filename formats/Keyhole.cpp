// Holes joined to their outer ring along cuts: in a drawing every closed polyline is a filled
// area, so a hole written as a ring of its own would count as area instead of taking it away.
//
// The cuts are the diagonals a sweep finds when it takes a polygon apart into monotone pieces
// (the split vertices' diagonals of de Berg et al., Computational Geometry, chapter 3). The sweep
// runs from left to right over all rings' vertices at once (or along y, where a line across it
// meets fewer edges), keeping the edges it crosses in order from bottom to top. The leftmost
// vertex of a hole has the filled area directly below it, up to the nearest edge there, and the
// helper of that edge (the last vertex swept with that edge just below it) sees the hole's vertex
// through the filled area: nothing lies in the trapezoid between them, or it would have become
// the helper. So every cut crosses and touches no edge but at its ends, and each cut reaches a
// vertex swept earlier, so the holes hang from the outer ring as a tree and one ring walks them
// all. The sweep's order and every side-of-a-line test are exact (a floating-point filter, exact
// expansions where it cannot decide), so a cut is inside in the very coordinates the ring is
// written in, however near the other rings come.
//
// Where rings touch (a valid polygon's holes may meet each other or the outer ring at a point),
// a hole is joined there without any cut: the ring passes the touching point once more, and
// the cut that would have run along an edge or through the other hole is never made. The ring
// is a linked list spliced in place; a splice at a point the ring already passes several times
// goes to the pass whose corner holds the new hole or cut. Round such a point the passes do not
// cross and each has the filled area on its left, so that pass is the one leaving the point in
// the direction met first turning clockwise from the hole or cut: where many passes meet they are
// kept in order of the exact angle they leave in, and one search finds it however many holes
// meet there. O(n log n) in the vertices whatever their layout: clustered, comb-shaped, spread
// or touching at points. The output holds the input points unchanged.
#include "Geometria.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace Geometria {

namespace {

struct Pt {
    double x = 0;
    double y = 0;
};

bool samePoint(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }

// The sweep's order: by x, then by y, as if the sweep line were turned by an infinitesimal angle.
bool before(const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// a + b = x + y exactly.
void twoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

// a - b = x + y exactly.
void twoDiff(double a, double b, double& x, double& y)
{
    x = a - b;
    const double bv = a - x;
    const double av = x + bv;
    y = (a - av) + (bv - b);
}

// The sign of (a - c) x (b - c) from its exact expansion: every difference and product split
// into a rounded part and its exact error, the sixteen terms summed without loss.
int exactOrient(const Pt& a, const Pt& b, const Pt& c)
{
    double acx[2], acy[2], bcx[2], bcy[2];
    twoDiff(a.x, c.x, acx[0], acx[1]);
    twoDiff(a.y, c.y, acy[0], acy[1]);
    twoDiff(b.x, c.x, bcx[0], bcx[1]);
    twoDiff(b.y, c.y, bcy[0], bcy[1]);
    std::array<double, 40> e {};
    int n = 0;
    const auto add = [&](double t) {
        double q = t;
        int m = 0;
        for (int k = 0; k < n; ++k) {
            double s = 0, err = 0;
            twoSum(q, e[size_t(k)], s, err);
            if (err != 0)
                e[size_t(m++)] = err;
            q = s;
        }
        e[size_t(m++)] = q;
        n = m;
    };
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            double p = acx[i] * bcy[j];
            add(p);
            add(std::fma(acx[i], bcy[j], -p));
            p = acy[i] * bcx[j];
            add(-p);
            add(-std::fma(acy[i], bcx[j], -p));
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        if (e[size_t(k)] != 0)
            return e[size_t(k)] > 0 ? 1 : -1;
    }
    return 0;
}

// +1 when c lies to the left of the line from a to b (a, b, c counter-clockwise), -1 to the
// right, 0 on it, decided exactly. Shewchuk's filter settles almost every call in doubles.
int orient(const Pt& a, const Pt& b, const Pt& c)
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    if (!std::isfinite(det))
        return 0;
    return exactOrient(a, b, c);
}

// Where the direction from o towards q comes against the one towards p, counter-clockwise from
// the positive x axis: -1 before it, +1 after, 0 the same; o itself before every direction.
int turnOrder(const Pt& o, const Pt& p, const Pt& q)
{
    const auto half = [&o](const Pt& t) {
        return samePoint(t, o) ? 0 : t.y > o.y || (t.y == o.y && t.x > o.x) ? 1 : 2;
    };
    const int hp = half(p), hq = half(q);
    if (hp != hq)
        return hq < hp ? -1 : 1;
    return hp == 0 ? 0 : orient(o, p, q);
}

class Sweep {
public:
    // `cuts` false: rings are only joined where they touch, and the holes that touch nothing are
    // left as they are.
    Sweep(const Ring& outer, const QVector<Ring>& holes, bool cuts = true) : cuts_(cuts)
    {
        turned_ = crossesFewerTurned(outer, holes);
        addRing(outer, true);
        for (const Ring& h : holes)
            addRing(h, false);
        occurrences_ = int(nodes_.size());
    }

    Ring run(const Ring& outer)
    {
        if (rings_.empty())
            return outer;
        sweep();
        return out();
    }

    // The loops the rings make once joined where they touch (see the constructor): the one
    // holding the outer ring first, then the holes, each closed.
    Rings loops()
    {
        Rings out;
        if (rings_.empty())
            return out;
        sweep();
        std::vector<char> seen(nodes_.size(), 0);
        for (int start = 0; start < int(nodes_.size()); ++start) {
            if (seen[size_t(start)])
                continue;
            Ring r;
            int i = start;
            do {
                seen[size_t(i)] = 1;
                r.append(nodes_[size_t(i)].point);
                i = nodes_[size_t(i)].next;
            } while (i != start && !seen[size_t(i)]);
            r.append(r.first());
            out.append(r);
        }
        return out;
    }

private:
    void sweep()
    {
        // Sweep order; points that coincide form one group.
        std::vector<int> order(static_cast<size_t>(occurrences_));
        for (int i = 0; i < occurrences_; ++i)
            order[size_t(i)] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const Pt& p = nodes_[size_t(a)].p;
            const Pt& q = nodes_[size_t(b)].p;
            return before(p, q) || (samePoint(p, q) && a < b);
        });
        copies_.reserve(order.size());
        for (size_t k = 0; k < order.size();) {
            size_t end = k + 1;
            while (end < order.size() && samePoint(nodes_[size_t(order[end])].p, nodes_[size_t(order[k])].p))
                ++end;
            const int group = int(copies_.size());
            copies_.emplace_back(order.begin() + std::ptrdiff_t(k), order.begin() + std::ptrdiff_t(end));
            for (size_t i = k; i < end; ++i)
                nodes_[size_t(order[i])].group = group;
            k = end;
        }
        status_ = std::make_unique<Status>(Below {this});
        where_.assign(edges_.size(), status_->end());
        helper_.assign(edges_.size(), -1);
        passes_.resize(copies_.size());
        for (int g = 0; g < int(copies_.size()); ++g)
            sweepGroup(g);
    }

    struct Node {
        Pt p;
        QPointF point;
        int prev = -1;
        int next = -1;
        int ring = -1;
        int group = -1;
        int edge = -1;  // the ring edge the list runs along from here; -1 on a cut
        int ringPrev = -1;  // the occurrence's neighbours in its own ring, whatever the splices
        int ringNext = -1;
        bool listed = false;  // among the passes of the ring built so far at its point
    };

    struct Edge {
        int lo = -1;  // the end swept first (an occurrence)
        int hi = -1;
        bool forward = false;  // the ring runs from lo to hi: the filled area lies above it
        int from = -1;  // the list node the edge's still unswept part leaves from
    };

    struct RingInfo {
        int first = 0;
        int size = 0;
        bool hole = false;
        bool joined = false;
        int lowest = 0;  // the occurrence swept first
        bool repeats = false;  // passes some point more than once (a loop of rings that touch)
    };

    struct Point {
        Pt p;
    };

    // Orders the edges the sweep line crosses from bottom to top. Edges that cross nothing keep
    // one order for as long as both are crossed, so the later one's first end tells.
    struct Below {
        using is_transparent = void;
        const Sweep* s;
        bool operator()(int a, int b) const { return s->edgeBelow(a, b); }
        bool operator()(int e, const Point& q) const { return s->side(e, q.p) > 0; }
        bool operator()(const Point& q, int e) const { return s->side(e, q.p) < 0; }
    };
    using Status = std::set<int, Below>;

    // Orders the passes through one point by the direction each leaves it in; a point stands
    // after every pass leaving in its direction.
    struct Around {
        using is_transparent = void;
        const Sweep* s;
        const Pt& towards(int c) const { return s->at(s->nodes_[size_t(c)].next); }
        bool operator()(int a, int b) const
        {
            const int t = turnOrder(s->at(a), towards(b), towards(a));
            return t != 0 ? t < 0 : a < b;
        }
        bool operator()(int a, const Point& q) const { return turnOrder(s->at(a), q.p, towards(a)) <= 0; }
        bool operator()(const Point& q, int a) const { return turnOrder(s->at(a), towards(a), q.p) < 0; }
    };
    using Passes = std::set<int, Around>;

    const Pt& at(int node) const { return nodes_[size_t(node)].p; }

    // Where q lies from edge e: +1 above, -1 below, 0 on its line.
    int side(int e, const Pt& q) const { return orient(at(edges_[size_t(e)].lo), at(edges_[size_t(e)].hi), q); }

    bool edgeBelow(int a, int b) const
    {
        if (a == b)
            return false;
        const Edge& ea = edges_[size_t(a)];
        const Edge& eb = edges_[size_t(b)];
        int s = 0;
        if (samePoint(at(ea.lo), at(eb.lo))) {
            s = orient(at(ea.lo), at(ea.hi), at(eb.hi));
        } else if (before(at(ea.lo), at(eb.lo))) {
            s = side(a, at(eb.lo));
            if (s == 0)
                s = side(a, at(eb.hi));
        } else {
            s = side(b, at(ea.lo));
            if (s == 0)
                s = side(b, at(ea.hi));
            s = -s;
        }
        return s != 0 ? s > 0 : a < b;
    }

    // Whether a line across y meets fewer edges, on the average, than one across x: a comb of
    // level fingers keeps every finger's sides in the order at once when swept along x, and each
    // step of the sweep then searches them all. Turned a quarter round (-y, x), the sweep runs
    // along y; every test stays exact, since turning only swaps and negates coordinates.
    static bool crossesFewerTurned(const Ring& outer, const QVector<Ring>& holes)
    {
        double alongX = 0, alongY = 0;
        const auto add = [&](const Ring& r) {
            for (qsizetype i = 1; i < r.size(); ++i) {
                alongX += std::abs(r[i].x() - r[i - 1].x());
                alongY += std::abs(r[i].y() - r[i - 1].y());
            }
        };
        add(outer);
        for (const Ring& hole : holes)
            add(hole);
        const Box box = boxOf(outer);
        const double width = box.x1 - box.x0, height = box.y1 - box.y0;
        return width > 0 && height > 0 && alongY / height < alongX / width;
    }

    void addRing(const Ring& ring, bool outer)
    {
        // Repeats are told apart exactly.
        std::vector<QPointF> pts;
        pts.reserve(size_t(ring.size()));
        for (const QPointF& q : ring) {
            if (pts.empty() || !Geometria::samePoint(q, pts.back()))
                pts.push_back(q);
        }
        while (pts.size() > 1 && Geometria::samePoint(pts.front(), pts.back()))
            pts.pop_back();
        if (pts.size() < 3)
            return;
        // Outer ring counter-clockwise, holes clockwise: the filled area on the left of every edge.
        if ((signedArea(Ring(pts.begin(), pts.end())) > 0) != outer)
            std::reverse(pts.begin(), pts.end());
        if (outer && !rings_.empty())
            return;
        if (!outer && rings_.empty())
            return;
        RingInfo info;
        info.first = int(nodes_.size());
        info.size = int(pts.size());
        info.hole = !outer;
        info.joined = outer;
        const int r = int(rings_.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            Node n;
            n.p = turned_ ? Pt {-pts[i].y(), pts[i].x()} : Pt {pts[i].x(), pts[i].y()};
            n.point = pts[i];
            n.ring = r;
            const int id = int(nodes_.size());
            n.prev = info.first + int((i + pts.size() - 1) % pts.size());
            n.next = info.first + int((i + 1) % pts.size());
            n.ringPrev = n.prev;
            n.ringNext = n.next;
            n.edge = id;
            nodes_.push_back(n);
        }
        // Only a hole's pass is ever sought among its ring's (ownPass); an outer ring of a
        // comb's hundreds of thousands of vertices is not sorted for it.
        if (info.hole) {
            std::vector<Pt> sorted;
            sorted.reserve(pts.size());
            for (int i = info.first; i < info.first + info.size; ++i)
                sorted.push_back(at(i));
            std::sort(sorted.begin(), sorted.end(), before);
            info.repeats = std::adjacent_find(sorted.begin(), sorted.end(), samePoint) != sorted.end();
        }
        info.lowest = info.first;
        for (int i = info.first; i < info.first + info.size; ++i) {
            if (before(at(i), at(info.lowest)))
                info.lowest = i;
        }
        for (int i = info.first; i < info.first + info.size; ++i) {
            const int j = nodes_[size_t(i)].next;
            const bool forward = before(at(i), at(j));
            edges_.push_back(Edge {forward ? i : j, forward ? j : i, forward, i});
        }
        rings_.push_back(info);
    }

    void sweepGroup(int g)
    {
        // A copy: the splices below add passes to this very group. Into one vector kept from group
        // to group: a fresh one for every point was 2 % of a comb's whole keyholing.
        members_.assign(copies_[size_t(g)].begin(), copies_[size_t(g)].end());
        const std::vector<int>& members = members_;
        const Pt p = at(members.front());
        // Edges ending here leave the line first, edges starting here join it last, so what the
        // vertices here ask about is the line just before them, where edges pass this point.
        for (int v : members) {
            for (int e : {nodes_[size_t(v)].ringPrev, v}) {
                if (edges_[size_t(e)].hi == v && where_[size_t(e)] != status_->end()) {
                    status_->erase(where_[size_t(e)]);
                    where_[size_t(e)] = status_->end();
                }
            }
        }
        int below = -1;
        std::vector<int> through;
        bool asked = false;
        const auto ask = [&]() {
            if (asked)
                return;
            asked = true;
            auto it = status_->lower_bound(Point {p});
            for (auto k = it; k != status_->end() && side(*k, p) == 0; ++k)
                through.push_back(*k);
            if (it != status_->begin())
                below = *std::prev(it);
        };
        // The edge just below this point, the filled area above it: an edge passing through the
        // point with the area above it, or else the nearest edge under it.
        const auto floor = [&]() {
            ask();
            for (auto k = through.rbegin(); k != through.rend(); ++k) {
                if (edges_[size_t(*k)].forward)
                    return *k;
            }
            return below;
        };

        std::vector<int> lowest;
        for (int v : members) {
            const RingInfo& ring = rings_[size_t(nodes_[size_t(v)].ring)];
            if (ring.hole && ring.lowest == v) {
                lowest.push_back(v);
                continue;
            }
            // A hole not joined yet passes here again (a loop of holes that touch, as the mapped
            // joins hand over): that pass is no helper for its own hole's cut, and once the hole
            // has joined its lowest vertex here is the helper in its place.
            if (ring.hole && !ring.joined)
                continue;
            const Pt& a = at(nodes_[size_t(v)].ringPrev);
            const Pt& b = at(nodes_[size_t(v)].ringNext);
            const bool aAfter = before(p, a), bAfter = before(p, b);
            const int turn = orient(a, p, b);
            const bool split = aAfter && bAfter && turn < 0;
            const bool merge = !aAfter && !bAfter && turn < 0;
            const bool underArea = !bAfter && aAfter;  // the ring runs back here: the area lies below
            if (split || merge || underArea) {
                const int e = floor();
                if (e >= 0)
                    helper_[size_t(e)] = v;
            }
        }
        for (int v : members) {
            if (rings_[size_t(nodes_[size_t(v)].ring)].joined)
                list(v);
        }
        for (int h : lowest) {
            join(h, g, floor(), through);
            const int e = floor();
            if (e >= 0)
                helper_[size_t(e)] = h;
        }
        if (!cuts_) {
            // Joins to be mapped: any vertex here that lies inside another ring's side, not only a
            // hole's first, makes a vertex of that side too, so that once mapped the side still
            // passes through the point instead of a chord beside it. Not a point all but on an end
            // (a corner meant to meet another, written a digit apart): the side would bend by
            // nothing there, and the rings would share the sliver of side between the two.
            ask();
            for (int e : through) {
                const Edge& edge = edges_[size_t(e)];
                const int at0 = edge.forward ? edge.from : nodes_[size_t(edge.from)].next;
                const Pt& lo = at(edge.lo);
                const Pt& hi = at(edge.hi);
                const bool alongX = std::abs(hi.x - lo.x) >= std::abs(hi.y - lo.y);
                const double a = alongX ? lo.x : lo.y, b = alongX ? hi.x : hi.y, q = alongX ? p.x : p.y;
                const double margin = 1e-6 * std::abs(b - a);
                if (!samePoint(at(at0), p) && std::abs(q - a) > margin && std::abs(b - q) > margin)
                    splitEdge(e, members.front());
            }
        }
        for (int v : members)
            list(v);

        for (int v : members) {
            for (int e : {nodes_[size_t(v)].ringPrev, v}) {
                if (edges_[size_t(e)].lo == v && where_[size_t(e)] == status_->end()) {
                    where_[size_t(e)] = status_->insert(e).first;
                    if (edges_[size_t(e)].forward)
                        helper_[size_t(e)] = v;
                }
            }
        }
    }

    // Hole occurrence h joins the ring: where it touches a ring joined already, without a cut;
    // otherwise along a cut to the helper of the edge below it.
    void join(int h, int g, int floorEdge, const std::vector<int>& through)
    {
        const int own = nodes_[size_t(h)].ring;
        const auto joined = [&](int node) {
            const int r = nodes_[size_t(node)].ring;
            return r != own && rings_[size_t(r)].joined;
        };
        rings_[size_t(own)].joined = true;
        // The hole fills the corner from its previous vertex counter-clockwise round to its next,
        // where no pass leaves this point: the pass holding it is the last to leave before.
        const int touching = passAt(g, at(nodes_[size_t(h)].ringPrev));
        if (touching >= 0) {
            swapNext(touching, ownPass(h, at(nodes_[size_t(touching)].next)));
            return;
        }
        for (int e : through) {
            // The hole's vertex lies on another ring's edge: the edge gets that point as a vertex.
            if (!joined(edges_[size_t(e)].lo))
                continue;
            const int s = splitEdge(e, h);
            swapNext(s, ownPass(h, at(nodes_[size_t(s)].next)));
            return;
        }
        list(h);
        if (!cuts_)
            return;
        const int w = floorEdge >= 0 ? helper_[size_t(floorEdge)] : -1;
        if (w >= 0 && joined(w)) {
            const int c = passAt(nodes_[size_t(w)].group, at(h));
            const int hp = ownPass(h, at(w));
            if (hp != h) {
                unlist(h);
                list(hp);
            }
            cut(c, hp);
        } else {
            // Only where the input is no valid polygon (a hole outside the outer ring or across
            // it): any vertex keeps the ring whole and its area right, and costs no search.
            cut(rings_.front().lowest, h);
        }
    }

    // The pass of hole h's own ring through h's point whose corner holds the direction towards q:
    // a loop of holes that touch (as the mapped joins hand over) passes its lowest point once for
    // each hole there, and a cut or a splice at any other pass would cross the loop. h itself
    // where its ring passes there once.
    int ownPass(int h, const Pt& q) const
    {
        if (!rings_[size_t(nodes_[size_t(h)].ring)].repeats)
            return h;
        const std::vector<int>& passes = copies_[size_t(nodes_[size_t(h)].group)];
        const auto ofRing = [&](int c) { return nodes_[size_t(c)].ring == nodes_[size_t(h)].ring; };
        if (std::count_if(passes.begin(), passes.end(), ofRing) < 2)
            return h;
        // The pass whose corner, from its next vertex counter-clockwise round to its previous, holds q.
        const Pt& o = at(h);
        const auto after = [&o](const Pt& a, const Pt& b) { return turnOrder(o, a, b) > 0; };
        for (int k : passes) {
            if (!ofRing(k))
                continue;
            const Pt& n = at(nodes_[size_t(k)].next);
            const Pt& p = at(nodes_[size_t(k)].prev);
            if (after(n, p) ? after(n, q) && after(q, p) : after(n, q) || after(q, p))
                return k;
        }
        return h;
    }

    // The pass of the ring built so far through point g whose corner holds the direction
    // towards q: the last to leave at or before that direction, counter-clockwise, or else the
    // last of all. -1 when the ring does not pass there.
    int passAt(int g, const Pt& q) const
    {
        if (const Passes* passes = passes_[size_t(g)].get()) {
            if (passes->empty())
                return -1;
            const auto it = passes->upper_bound(Point {q});
            return it == passes->begin() ? *passes->rbegin() : *std::prev(it);
        }
        const Around around {this};
        int before = -1, last = -1;
        for (int c : copies_[size_t(g)]) {
            if (!nodes_[size_t(c)].listed)
                continue;
            if (last < 0 || around(last, c))
                last = c;
            if (around(c, Point {q}) && (before < 0 || around(before, c)))
                before = c;
        }
        return before >= 0 ? before : last;
    }

    // A pass is listed by the direction it leaves in, and out of the list while that changes.
    // Most points are passed a few times, and those few are looked through; where more meet,
    // they are kept in order.
    void list(int c)
    {
        Node& n = nodes_[size_t(c)];
        if (n.listed)
            return;
        n.listed = true;
        std::unique_ptr<Passes>& passes = passes_[size_t(n.group)];
        const std::vector<int>& here = copies_[size_t(n.group)];
        if (!passes && here.size() > 8) {
            passes = std::make_unique<Passes>(Around {this});
            for (int p : here) {
                if (nodes_[size_t(p)].listed)
                    passes->insert(p);
            }
        } else if (passes) {
            passes->insert(c);
        }
    }

    bool unlist(int c)
    {
        Node& n = nodes_[size_t(c)];
        if (!n.listed)
            return false;
        if (passes_[size_t(n.group)])
            passes_[size_t(n.group)]->erase(c);
        n.listed = false;
        return true;
    }

    int addCopy(int of)
    {
        Node n = nodes_[size_t(of)];
        n.listed = false;
        nodes_.push_back(n);
        const int id = int(nodes_.size()) - 1;
        copies_[size_t(n.group)].push_back(id);
        return id;
    }

    void link(int a, int b)
    {
        nodes_[size_t(a)].next = b;
        nodes_[size_t(b)].prev = a;
    }

    // Two passes through one point exchange what follows them: two loops become one.
    void swapNext(int a, int b)
    {
        unlist(a);
        unlist(b);
        const int an = nodes_[size_t(a)].next;
        const int bn = nodes_[size_t(b)].next;
        const int ae = nodes_[size_t(a)].edge;
        const int be = nodes_[size_t(b)].edge;
        link(a, bn);
        link(b, an);
        nodes_[size_t(a)].edge = be;
        nodes_[size_t(b)].edge = ae;
        if (be >= 0)
            edges_[size_t(be)].from = a;
        if (ae >= 0)
            edges_[size_t(ae)].from = b;
        list(a);
        list(b);
    }

    // A new vertex at h's point on edge e. The part of e still to be swept leaves from it where the
    // ring runs along e in the sweep's direction; where it runs against it (the area below e) that
    // part ends at the new vertex and still leaves from where it did, so a second hole on e splits
    // that part, not the one already swept.
    int splitEdge(int e, int h)
    {
        const bool forward = edges_[size_t(e)].forward;
        const int a = edges_[size_t(e)].from;
        const int b = nodes_[size_t(a)].next;
        Node n;
        n.p = at(h);
        n.point = nodes_[size_t(h)].point;
        n.ring = nodes_[size_t(a)].ring;
        n.group = nodes_[size_t(h)].group;
        n.edge = forward ? e : -1;
        nodes_.push_back(n);
        const int s = int(nodes_.size()) - 1;
        copies_[size_t(n.group)].push_back(s);
        const bool listed = unlist(a);
        link(a, s);
        link(s, b);
        if (listed)
            list(a);
        list(s);
        if (forward) {
            nodes_[size_t(a)].edge = -1;
            edges_[size_t(e)].from = s;
        }
        return s;
    }

    // The cut from pass c out to hole vertex h, round the hole and back: c h ... h' c'.
    void cut(int c, int h)
    {
        const int h2 = addCopy(h);
        const int c2 = addCopy(c);
        const int cn = nodes_[size_t(c)].next;
        const int hp = nodes_[size_t(h)].prev;
        const bool listed = unlist(c);
        link(c, h);
        link(hp, h2);  // to the same point as before: hp keeps its place
        link(h2, c2);
        link(c2, cn);
        if (listed) {
            list(c);
            list(c2);
        }
        list(h2);
        nodes_[size_t(h2)].edge = -1;
        nodes_[size_t(c2)].edge = nodes_[size_t(c)].edge;
        if (nodes_[size_t(c)].edge >= 0)
            edges_[size_t(nodes_[size_t(c)].edge)].from = c2;
        nodes_[size_t(c)].edge = -1;
    }

    Ring out() const
    {
        // The ring is written in the drawing's metres, where points within kSamePoint are one
        // point: two holes meeting at a corner a nanometre apart are joined there, not along a
        // cut of a nanometre. Not QPointF's comparison, which at a northing of 7,400 km takes
        // corners 7 µm apart for one.
        const auto one = [](const QPointF& a, const QPointF& b) {
            return std::hypot(a.x() - b.x(), a.y() - b.y()) <= kSamePoint;
        };
        Ring r;
        r.reserve(qsizetype(nodes_.size()) + 1);
        const int start = rings_.front().first;
        int i = start;
        do {
            if (r.isEmpty() || !one(r.last(), nodes_[size_t(i)].point))
                r.append(nodes_[size_t(i)].point);
            i = nodes_[size_t(i)].next;
        } while (i != start && r.size() <= qsizetype(nodes_.size()));
        if (r.size() > 1 && one(r.last(), r.first()))
            r.removeLast();
        r.append(r.first());
        return r;
    }

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;  // edge i runs from occurrence i to the next in its ring
    std::vector<RingInfo> rings_;
    std::vector<std::vector<int>> copies_;  // by group: the list nodes at its point
    int occurrences_ = 0;
    std::unique_ptr<Status> status_;
    std::vector<Status::iterator> where_;
    std::vector<int> helper_;  // by forward edge: the last vertex swept with the edge just below it
    std::vector<std::unique_ptr<Passes>> passes_;  // by group passed many times: its listed passes
    bool cuts_ = true;
    bool turned_ = false;  // swept along y: every Pt is its point turned to (-y, x)
    std::vector<int> members_;  // the passes at the point being swept
};

}  // namespace

namespace {

// Calls each(outer, holes) for every piece of a result: a counter-clockwise outer ring of at
// least three points with the clockwise rings after it. A clockwise ring before any outer one
// belongs to nothing and is passed over.
template <class Each>
void forEachPiece(const Rings& pieces, Each&& each)
{
    for (qsizetype i = 0; i < pieces.size();) {
        const Ring& outer = pieces[i];
        QVector<Ring> holes;
        qsizetype j = i + 1;
        for (; j < pieces.size() && signedArea(pieces[j]) < 0; ++j)
            holes.append(pieces[j]);
        i = j;
        if (outer.size() >= 3 && signedArea(outer) > 0)
            each(outer, holes);
    }
}

}  // namespace

Rings keyholed(const Rings& pieces)
{
    Rings out;
    forEachPiece(pieces, [&out](const Ring& outer, const QVector<Ring>& holes) {
        out.append(holes.isEmpty() ? outer : Sweep(outer, holes).run(outer));
    });
    return out;
}

Rings keyholedMapped(const Rings& pieces, const std::function<QPointF(const QPointF&)>& map)
{
    Rings out;
    forEachPiece(pieces, [&](const Ring& outer, const QVector<Ring>& holes) {
        // A vertex all but on another ring's side becomes a vertex of that side first, so that
        // the two meet there once mapped too.
        Rings loops {outer};
        if (!holes.isEmpty()) {
            const Rings shared = withNearPointsShared(Rings {outer} + holes, map);
            loops = Sweep(shared.first(), shared.mid(1), false).loops();
        }
        for (Ring& r : loops) {
            for (QPointF& p : r)
                p = map(p);
        }
        const Ring mapped = loops.takeFirst();
        if (loops.isEmpty())
            out.append(mapped);
        else
            out.append(Sweep(mapped, loops).run(mapped));
    });
    return out;
}

}  // namespace Geometria
