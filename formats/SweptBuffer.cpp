// Each stretch is turned so that it runs along t; along t its buffer's top is the highest of the
// upper half circles round its vertices and of its sides moved up by the radius, and its bottom
// the same mirrored. The highest of many such curves is found by halving: the envelopes of two
// halves are merged by walking both at once and splitting where their curves cross. Two half
// circles of one radius cross at most once, two lines once, a line and a half circle twice, so
// an envelope has near-linearly many pieces in its curves (a Davenport-Schinzel bound); each merge
// walks its two envelopes once, and the whole takes n log n.
#include "SweptBuffer.h"

#include "Geometria.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Geometria {

namespace {

// Every segment of a stretch heads within half of this of the stretch's middle heading, so each
// runs forward along it by at least a quarter of its length (cos 75°).
constexpr double kSpan = 5 * kPi / 6;
// A line cut into more stretches than one for every this many segments folds back too often for
// envelopes to pay; GEOS's builder takes it.
constexpr size_t kSegmentsPerStretch = 16;

struct Point {
    double t, w;
};

// A curve w(t): the upper half of the circle round (a, b), or the line w = a + b t.
struct Curve {
    bool arc;
    double a, b;
};

// Curve `c` is the highest over [s, e].
struct Piece {
    double s, e;
    int c;
};

class Envelope {
public:
    explicit Envelope(double radius)
        : r(radius)
    {
    }

    // The top of the buffer of the stretch `p` (running forward along t), from its first circle's
    // leftmost point to its last's rightmost.
    std::vector<Point> top(const std::vector<Point>& p, double step)
    {
        curves.clear();
        pieces.clear();
        ends.assign(1, 0);
        for (size_t k = 0; k < p.size(); ++k) {
            add({true, p[k].t, p[k].w}, p[k].t - r, p[k].t + r);
            if (k + 1 == p.size())
                break;
            const double dt = p[k + 1].t - p[k].t, dw = p[k + 1].w - p[k].w, l = std::hypot(dt, dw);
            const double nt = -dw / l * r, nw = dt / l * r;  // the side's upward normal, r long
            const double slope = dw / dt;
            add({false, p[k].w + nw - slope * (p[k].t + nt), slope}, p[k].t + nt, p[k + 1].t + nt);
        }
        // Envelope k is pieces[ends[k] .. ends[k + 1]); each round merges them two by two.
        while (ends.size() > 2) {
            merging.clear();
            mergedEnds.assign(1, 0);
            for (size_t k = 0; k + 1 < ends.size(); k += 2) {
                if (k + 2 < ends.size())
                    merge(ends[k], ends[k + 1], ends[k + 2]);
                else
                    merging.insert(merging.end(), pieces.begin() + long(ends[k]), pieces.begin() + long(ends[k + 1]));
                mergedEnds.push_back(merging.size());
            }
            std::swap(pieces, merging);
            std::swap(ends, mergedEnds);
        }
        return traced(step);
    }

private:
    double r;
    std::vector<Curve> curves;
    std::vector<Piece> pieces, merging;
    std::vector<size_t> ends, mergedEnds;
    std::vector<double> cuts;

    void add(const Curve& c, double s, double e)
    {
        curves.push_back(c);
        pieces.push_back({s, e, int(curves.size()) - 1});
        ends.push_back(pieces.size());
    }

    double at(const Curve& c, double t) const
    {
        if (!c.arc)
            return c.a + c.b * t;
        const double d = std::abs(t - c.a);
        return d >= r ? c.b : c.b + std::sqrt((r - d) * (r + d));
    }

    // The t strictly inside (s, e) where the curves f and g cross.
    void crossings(const Curve& f, const Curve& g, double s, double e)
    {
        cuts.clear();
        const auto keep = [&](double t) {
            if (t > s && t < e)
                cuts.push_back(t);
        };
        if (f.arc && g.arc) {
            // Two circles of one radius cross on the perpendicular bisector of their centres;
            // their upper halves where the crossing lies above both centres.
            const double dt = g.a - f.a, dw = g.b - f.b, d2 = dt * dt + dw * dw;
            if (d2 == 0 || d2 >= 4 * r * r)
                return;
            const double h = std::sqrt(r * r - d2 / 4) / std::sqrt(d2);
            const double mt = (f.a + g.a) / 2, mw = (f.b + g.b) / 2, top = std::max(f.b, g.b);
            for (const double side : {1.0, -1.0}) {
                if (mw + side * h * dt >= top)
                    keep(mt - side * h * dw);
            }
        } else if (f.arc != g.arc) {
            const Curve& c = f.arc ? f : g;
            const Curve& l = f.arc ? g : f;
            // With u = t - c.a and q the line's height over the centre at u = 0:
            // (1 + m²) u² + 2 m q u + q² - r² = 0, on the upper half where q + m u >= 0.
            const double m = l.b, q = l.a + m * c.a - c.b, a = 1 + m * m;
            const double disc = a * r * r - q * q;
            if (disc < 0)
                return;
            const double root = std::sqrt(disc);
            for (const double u : {(-m * q + root) / a, (-m * q - root) / a}) {
                if (q + m * u >= 0)
                    keep(c.a + u);
            }
        } else if (f.b != g.b) {
            keep((g.a - f.a) / (f.b - g.b));
        }
        std::sort(cuts.begin(), cuts.end());
    }

    // The envelope of pieces[i0 .. j0) and pieces[j0 .. j1), each an envelope with its pieces in
    // order, put after those in `merging`.
    void merge(size_t i0, size_t j0, size_t j1)
    {
        constexpr double kNone = std::numeric_limits<double>::infinity();
        const size_t first = merging.size();
        const auto append = [&](double s, double e, int c) {
            if (!(e > s))
                return;
            if (merging.size() > first && merging.back().c == c && merging.back().e == s)
                merging.back().e = e;
            else
                merging.push_back({s, e, c});
        };
        size_t i = i0, j = j0;
        const size_t iEnd = j0, jEnd = j1;
        double t = std::min(pieces[i0].s, pieces[j0].s);
        for (;;) {
            while (i < iEnd && pieces[i].e <= t)
                ++i;
            while (j < jEnd && pieces[j].e <= t)
                ++j;
            if (i == iEnd && j == jEnd)
                break;
            const Piece* pa = i < iEnd && pieces[i].s <= t ? &pieces[i] : nullptr;
            const Piece* pb = j < jEnd && pieces[j].s <= t ? &pieces[j] : nullptr;
            const double nextA = pa ? pa->e : i < iEnd ? pieces[i].s : kNone;
            const double nextB = pb ? pb->e : j < jEnd ? pieces[j].s : kNone;
            const double e = std::min(nextA, nextB);
            if (pa && pb) {
                const Curve &f = curves[size_t(pa->c)], &g = curves[size_t(pb->c)];
                const int cf = pa->c, cg = pb->c;
                crossings(f, g, t, e);
                cuts.push_back(e);
                double from = t;
                for (const double c : cuts) {
                    const double mid = (from + c) / 2;
                    append(from, c, at(f, mid) >= at(g, mid) ? cf : cg);
                    from = std::max(from, c);
                }
            } else if (pa || pb) {
                append(t, e, pa ? pa->c : pb->c);
            }
            t = e;
        }
    }

    // The envelope's points: the ends of every piece, and along each arc as many points evenly
    // spaced as keep its chords within `step` of a turn; t strictly rising.
    std::vector<Point> traced(double step) const
    {
        std::vector<Point> out;
        const auto push = [&](double t, double w) {
            if (out.empty() || t > out.back().t)
                out.push_back({t, w});
        };
        push(pieces.front().s, at(curves[size_t(pieces.front().c)], pieces.front().s));
        for (const Piece& p : pieces) {
            const Curve& c = curves[size_t(p.c)];
            if (c.arc) {
                // t = c.a + r cos θ: θ falls as t rises.
                const double from = std::acos(std::clamp((p.s - c.a) / r, -1.0, 1.0));
                const double to = std::acos(std::clamp((p.e - c.a) / r, -1.0, 1.0));
                const double chords = std::ceil((from - to) / step);
                for (double k = 1; k < chords; ++k) {
                    const double theta = from + (to - from) * k / chords;
                    push(c.a + r * std::cos(theta), c.b + r * std::sin(theta));
                }
            }
            push(p.e, at(c, p.e));
        }
        return out;
    }
};

// The buffer of one stretch, turned so that `u` is its direction; empty if a segment does not
// run forward along it.
std::vector<double> stretchBuffer(const std::vector<double>& xy, size_t first, size_t last, double ux, double uy,
                                  double radius, double step)
{
    std::vector<Point> up, down;
    for (size_t k = first; k <= last; ++k) {
        const double x = xy[2 * k], y = xy[2 * k + 1];
        const Point p{x * ux + y * uy, y * ux - x * uy};
        if (!up.empty() && !(p.t > up.back().t))
            return {};
        up.push_back(p);
        down.push_back({p.t, -p.w});
    }
    Envelope envelope(radius);
    const std::vector<Point> top = envelope.top(up, step);
    const std::vector<Point> bottom = envelope.top(down, step);
    // Along the bottom forwards, then back along the top: counter-clockwise.
    std::vector<double> ring;
    ring.reserve(2 * (top.size() + bottom.size()) + 2);
    const auto put = [&](double t, double w) {
        ring.push_back(t * ux - w * uy);
        ring.push_back(t * uy + w * ux);
    };
    for (const Point& p : bottom)
        put(p.t, -p.w);
    for (auto p = top.rbegin(); p != top.rend(); ++p) {
        if (p == top.rbegin() && p->t == bottom.back().t && p->w == -bottom.back().w)
            continue;  // the rightmost point, where both end
        put(p->t, p->w);
    }
    if (ring[0] != ring[ring.size() - 2] || ring[1] != ring.back()) {
        ring.push_back(ring[0]);
        ring.push_back(ring[1]);
    }
    return ring;
}

}  // namespace

std::vector<std::vector<double>> sweptBuffers(const std::vector<double>& xy, double radius, int quadrantSegments)
{
    const size_t n = xy.size() / 2;
    if (n < 2)
        return {};
    const auto heading = [&](size_t k) { return std::atan2(xy[2 * k + 3] - xy[2 * k + 1], xy[2 * k + 2] - xy[2 * k]); };
    // Stretches first .. last (points), and the span of each one's headings relative to its first
    // segment's, unwound from turn to turn.
    struct Stretch {
        size_t first, last;
        double lo, hi;
    };
    std::vector<Stretch> stretches{{0, 1, 0, 0}};
    double at = 0, before = heading(0);
    for (size_t k = 1; k + 1 < n; ++k) {
        const double now = heading(k);
        at += std::remainder(now - before, 2 * kPi);
        before = now;
        Stretch& s = stretches.back();
        if (std::max(s.hi, at) - std::min(s.lo, at) > kSpan) {
            stretches.push_back({k, k + 1, 0, 0});
            at = 0;
        } else {
            s.last = k + 1;
            s.lo = std::min(s.lo, at);
            s.hi = std::max(s.hi, at);
        }
    }
    if (stretches.size() > 1 + (n - 1) / kSegmentsPerStretch)
        return {};
    const double step = kPi / 2 / std::max(1, quadrantSegments);
    std::vector<std::vector<double>> out;
    for (const Stretch& s : stretches) {
        const double middle = heading(s.first) + (s.lo + s.hi) / 2;
        std::vector<double> ring = stretchBuffer(xy, s.first, s.last, std::cos(middle), std::sin(middle), radius, step);
        if (ring.empty())
            return {};
        out.push_back(std::move(ring));
    }
    return out;
}

}  // namespace Geometria
