// Holes joined to their outer ring along cuts: in a drawing every closed polyline is a filled
// area, so a hole written as a ring of its own would count as area instead of taking it away.
//
// The cut from each hole is found the way ear-clipping triangulators find theirs (Mapbox's
// earcut): a ray from the hole's leftmost vertex to the left meets the nearest edge of the ring
// built so far; the left end of that edge, or else the vertex inside the triangle so formed that
// lies closest to the ray's direction, is seen from the hole's vertex, so the cut crosses
// nothing. Holes are joined from left to right, so a later hole's ray may land on an earlier
// hole, which is part of the ring by then. The arithmetic runs relative to the piece's first
// point, so UTM magnitudes keep their precision; the output holds the input points unchanged.
//
// Walking the whole ring for every hole made a polygon with tens of thousands of holes take a
// minute or more. The ring is therefore a linked list, spliced in place, and its edges and
// vertices are kept in a uniform grid of about one cell per vertex: the ray walks the cells to
// its left until an edge is met, and the triangle looks only at the cells it covers. Where two
// edges meet the ray at the same point, the older edge wins, as the first in the ring did.
#include "Geometria.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Geometria {

namespace {

struct Vertex {
    double x = 0;
    double y = 0;
    QPointF point;
};

using Loop = std::vector<Vertex>;

// Twice the signed area of the turn p, q, r, negative for a left (counter-clockwise) turn.
double turn(const Vertex& p, const Vertex& q, const Vertex& r)
{
    return (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y);
}

bool inTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py)
{
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py)
        && (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

// Ids of edges or vertices by cell, in a grid laid over the piece's box.
class Grid {
public:
    Grid(const Vertex& low, const Vertex& high, qsizetype vertices)
        : x0_(low.x), y0_(low.y)
    {
        const double w = high.x - low.x;
        const double h = high.y - low.y;
        const double n = double(std::max<qsizetype>(vertices, 1));
        cell_ = w > 0 && h > 0 ? std::sqrt(w * h / n) : std::max(w, h) / n;
        if (!(cell_ > 0) || !std::isfinite(cell_))
            cell_ = 1;
        cols_ = int(std::min(w / cell_, n)) + 1;
        rows_ = int(std::min(h / cell_, n)) + 1;
        cell_ = std::max({cell_, w / cols_, h / rows_});
        heads_.assign(size_t(cols_) * size_t(rows_), -1);
    }

    int col(double x) const { return index((x - x0_) / cell_, cols_); }
    int row(double y) const { return index((y - y0_) / cell_, rows_); }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    double left(int col) const { return x0_ + col * cell_; }

    void add(int col, int row, int id)
    {
        int& head = heads_[size_t(row) * size_t(cols_) + size_t(col)];
        links_.push_back({id, head});
        head = int(links_.size()) - 1;
    }

    // The segment in every cell it passes through, a cell to each side added against rounding.
    void addSegment(const Vertex& a, const Vertex& b, int id)
    {
        const int r0 = row(std::min(a.y, b.y));
        const int r1 = row(std::max(a.y, b.y));
        for (int r = r0; r <= r1; ++r) {
            double xa = a.x, xb = b.x;
            if (a.y != b.y) {
                const double ya = y0_ + r * cell_, yb = ya + cell_;
                const auto at = [&](double y) {
                    const double t = std::clamp((y - a.y) / (b.y - a.y), 0.0, 1.0);
                    return a.x + t * (b.x - a.x);
                };
                xa = at(ya);
                xb = at(yb);
            }
            const int c0 = std::max(col(std::min(xa, xb)) - 1, 0);
            const int c1 = std::min(col(std::max(xa, xb)) + 1, cols_ - 1);
            for (int c = c0; c <= c1; ++c)
                add(c, r, id);
        }
    }

    template <typename F> void forEach(int col, int row, F f) const
    {
        for (int k = heads_[size_t(row) * size_t(cols_) + size_t(col)]; k >= 0; k = links_[size_t(k)].next)
            f(links_[size_t(k)].id);
    }

private:
    static int index(double t, int count)
    {
        const double i = std::floor(t);
        return i >= count - 1 ? count - 1 : i > 0 ? int(i) : 0;
    }

    struct Link {
        int id;
        int next;
    };
    double x0_, y0_;
    double cell_ = 1;
    int cols_ = 1, rows_ = 1;
    std::vector<int> heads_;
    std::vector<Link> links_;
};

// The ring being built: vertices in a doubly linked list, each edge an id owned by the vertex it
// starts from, both kept in grids.
class JoinedRing {
public:
    JoinedRing(const Loop& outer, const Vertex& low, const Vertex& high, qsizetype vertices)
        : edgeGrid_(low, high, vertices), vertexGrid_(low, high, vertices)
    {
        nodes_.reserve(size_t(vertices) * 2);
        for (const Vertex& v : outer)
            addNode(v);
        const int n = int(nodes_.size());
        for (int i = 0; i < n; ++i) {
            nodes_[size_t(i)].prev = (i + n - 1) % n;
            nodes_[size_t(i)].next = (i + 1) % n;
        }
        for (int i = 0; i < n; ++i)
            addEdge(i);
    }

    // The hole spliced in after the vertex its leftmost vertex b is joined to.
    void join(const Loop& hole, size_t b)
    {
        const int m = bridge(hole[b]);
        const int after = nodes_[size_t(m)].next;
        const int edge = nodes_[size_t(m)].edge;
        std::vector<int> added;
        added.reserve(hole.size() + 2);
        for (size_t k = 0; k <= hole.size(); ++k)
            added.push_back(addNode(hole[(b + k) % hole.size()]));
        added.push_back(addNode(nodes_[size_t(m)].v));
        int previous = m;
        for (int id : added) {
            nodes_[size_t(previous)].next = id;
            nodes_[size_t(id)].prev = previous;
            previous = id;
        }
        nodes_[size_t(previous)].next = after;
        nodes_[size_t(after)].prev = previous;
        // The edge that left m now leaves its copy: the same segment, the same id.
        edgeFrom_[size_t(edge)] = previous;
        nodes_[size_t(previous)].edge = edge;
        addEdge(m);
        for (size_t k = 0; k + 1 < added.size(); ++k)
            addEdge(added[k]);
    }

    Ring out() const
    {
        Ring r;
        r.reserve(qsizetype(nodes_.size()) + 1);
        int i = 0;
        do {
            r.append(nodes_[size_t(i)].v.point);
            i = nodes_[size_t(i)].next;
        } while (i != 0);
        r.append(r.first());
        return r;
    }

private:
    struct Node {
        Vertex v;
        int prev = -1;
        int next = -1;
        int edge = -1;
    };

    const Vertex& at(int i) const { return nodes_[size_t(i)].v; }
    const Vertex& prevOf(int i) const { return at(nodes_[size_t(i)].prev); }
    const Vertex& nextOf(int i) const { return at(nodes_[size_t(i)].next); }

    int addNode(const Vertex& v)
    {
        nodes_.push_back(Node {v});
        const int id = int(nodes_.size()) - 1;
        vertexGrid_.add(vertexGrid_.col(v.x), vertexGrid_.row(v.y), id);
        return id;
    }

    void addEdge(int from)
    {
        const int id = int(edgeFrom_.size());
        edgeFrom_.push_back(from);
        nodes_[size_t(from)].edge = id;
        edgeGrid_.addSegment(at(from), nextOf(from), id);
        seen_.push_back(0);
    }

    // Whether the segment from vertex a towards b starts into the inside of the ring at a.
    bool locallyInside(int a, const Vertex& b) const
    {
        const Vertex& p = prevOf(a);
        const Vertex& v = at(a);
        const Vertex& n = nextOf(a);
        return turn(p, v, n) < 0 ? turn(v, b, n) >= 0 && turn(v, p, b) >= 0 : turn(v, b, p) < 0 || turn(v, n, b) < 0;
    }

    // Whether the corner at p lies within the corner at m (both the same point, a cut's end).
    bool sectorContainsSector(int m, int p) const
    {
        return turn(prevOf(m), at(m), prevOf(p)) < 0 && turn(nextOf(p), at(m), nextOf(m)) < 0;
    }

    // The vertex of the ring the hole's leftmost vertex h is joined to.
    int bridge(const Vertex& h)
    {
        ++query_;
        int m = -1;
        int mEdge = -1;
        double qx = -std::numeric_limits<double>::infinity();
        const int r = edgeGrid_.row(h.y);
        for (int c = edgeGrid_.col(h.x); c >= 0; --c) {
            edgeGrid_.forEach(c, r, [&](int e) {
                if (seen_[size_t(e)] == query_)
                    return;
                seen_[size_t(e)] = query_;
                const int from = edgeFrom_[size_t(e)];
                const Vertex& p = at(from);
                const Vertex& q = nextOf(from);
                if (h.y <= p.y && h.y >= q.y && q.y != p.y) {
                    const double x = p.x + (h.y - p.y) * (q.x - p.x) / (q.y - p.y);
                    if (x <= h.x && (x > qx || (x == qx && e < mEdge))) {
                        qx = x;
                        mEdge = e;
                        m = p.x < q.x ? from : nodes_[size_t(from)].next;
                    }
                }
            });
            // Edges not met yet lie a whole cell further left than this one's left side.
            if (m >= 0 && qx > edgeGrid_.left(c - 1))
                break;
        }
        if (m < 0) {
            // Not reached for the valid polygons GEOS returns; the nearest vertex keeps the area right.
            double best = std::numeric_limits<double>::infinity();
            for (int i = 0; i < int(nodes_.size()); ++i) {
                const double d = std::hypot(at(i).x - h.x, at(i).y - h.y);
                if (nodes_[size_t(i)].next >= 0 && d < best) {
                    best = d;
                    m = i;
                }
            }
            return m;
        }
        if (qx == h.x)
            return m;  // the hole touches that edge: its left end is the bridge

        const double mx = at(m).x;
        const double my = at(m).y;
        const double ax = h.y < my ? h.x : qx;
        const double cx = h.y < my ? qx : h.x;
        std::vector<int> inside;
        // The triangle's box, a cell wider on each side against rounding.
        const int row1 = std::min(vertexGrid_.row(std::max(h.y, my)) + 1, vertexGrid_.rows() - 1);
        const int col1 = std::min(vertexGrid_.col(h.x) + 1, vertexGrid_.cols() - 1);
        for (int row = std::max(vertexGrid_.row(std::min(h.y, my)) - 1, 0); row <= row1; ++row) {
            for (int col = std::max(vertexGrid_.col(mx) - 1, 0); col <= col1; ++col) {
                vertexGrid_.forEach(col, row, [&](int p) {
                    const Vertex& v = at(p);
                    if (h.x >= v.x && v.x >= mx && h.x != v.x && inTriangle(ax, h.y, mx, my, cx, h.y, v.x, v.y))
                        inside.push_back(p);
                });
            }
        }
        // In the order the vertices joined the ring, which decides only between copies of one point.
        std::sort(inside.begin(), inside.end());
        double tanMin = std::numeric_limits<double>::infinity();
        for (int p : inside) {
            const Vertex& v = at(p);
            const double tan = std::abs(h.y - v.y) / (h.x - v.x);
            if (locallyInside(p, h)
                && (tan < tanMin
                    || (tan == tanMin && (v.x > at(m).x || (v.x == at(m).x && sectorContainsSector(m, p)))))) {
                m = p;
                tanMin = tan;
            }
        }
        return m;
    }

    std::vector<Node> nodes_;
    std::vector<int> edgeFrom_;
    std::vector<int> seen_;  // per edge, the last query that looked at it
    int query_ = 0;
    Grid edgeGrid_;
    Grid vertexGrid_;
};

// The ring without its closing copy, relative to the origin, turned to run as `counterClockwise` says.
Loop loopOf(const Ring& r, const QPointF& origin, bool counterClockwise)
{
    Loop l;
    l.reserve(size_t(r.size()));
    for (const QPointF& p : r)
        l.push_back(Vertex{p.x() - origin.x(), p.y() - origin.y(), p});
    if (l.size() > 1 && l.front().point == l.back().point)
        l.pop_back();
    if ((signedArea(r) > 0) != counterClockwise)
        std::reverse(l.begin(), l.end());
    return l;
}

size_t leftmost(const Loop& l)
{
    size_t best = 0;
    for (size_t i = 1; i < l.size(); ++i) {
        if (l[i].x < l[best].x || (l[i].x == l[best].x && l[i].y < l[best].y))
            best = i;
    }
    return best;
}

Ring joined(const Ring& outer, const QVector<Ring>& holes)
{
    const QPointF origin = outer.first();
    const Loop ring = loopOf(outer, origin, true);
    std::vector<Loop> loops;
    for (const Ring& h : holes) {
        Loop l = loopOf(h, origin, false);
        if (l.size() >= 3)
            loops.push_back(std::move(l));
    }
    std::vector<std::pair<size_t, size_t>> order;  // (loop, its leftmost vertex)
    Vertex low {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), {}};
    Vertex high {-low.x, -low.y, {}};
    qsizetype vertices = qsizetype(ring.size());
    const auto widen = [&](const Loop& l) {
        for (const Vertex& v : l) {
            low.x = std::min(low.x, v.x);
            low.y = std::min(low.y, v.y);
            high.x = std::max(high.x, v.x);
            high.y = std::max(high.y, v.y);
        }
    };
    widen(ring);
    for (size_t i = 0; i < loops.size(); ++i) {
        order.push_back({i, leftmost(loops[i])});
        vertices += qsizetype(loops[i].size()) + 2;
        widen(loops[i]);
    }
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const Vertex& va = loops[a.first][a.second];
        const Vertex& vb = loops[b.first][b.second];
        return va.x < vb.x || (va.x == vb.x && va.y < vb.y);
    });
    if (!std::isfinite(low.x) || !std::isfinite(low.y) || !std::isfinite(high.x) || !std::isfinite(high.y))
        low = high = Vertex {};
    JoinedRing joining(ring, low, high, vertices);
    for (const auto& [loop, b] : order)
        joining.join(loops[loop], b);
    return joining.out();
}

}  // namespace

Rings keyholed(const Rings& pieces)
{
    Rings out;
    for (qsizetype i = 0; i < pieces.size();) {
        const Ring& outer = pieces[i];
        QVector<Ring> holes;
        qsizetype j = i + 1;
        for (; j < pieces.size() && signedArea(pieces[j]) < 0; ++j)
            holes.append(pieces[j]);
        if (outer.size() >= 3 && signedArea(outer) > 0)
            out.append(holes.isEmpty() ? outer : joined(outer, holes));
        i = j;
    }
    return out;
}

}  // namespace Geometria
