// The band arithmetic is the registry checks' (it was theirs first): a band count from the
// number of edges, the axis that needs fewer entries, and wider bands while long slanted edges
// would take more than 8 entries per edge.
#include "EdgeIndex.h"

#include <cmath>
#include <utility>

namespace Geometria {

int winding(const Ring& ring, const QPointF& p)
{
    const qsizetype n = ring.size();
    int wn = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[i + 1 < n ? i + 1 : 0];
        wn += detail::windingStep(a.x(), a.y(), b.x(), b.y(), p.x(), p.y());
    }
    return wn;
}

bool insideOdd(const Ring& ring, const QPointF& p) { return winding(ring, p) % 2 != 0; }

EdgeIndex::EdgeIndex(const Rings& rings)
{
    size_t count = 0;
    for (const Ring& r : rings)
        count += size_t(r.size()) + 1;
    points_.reserve(count);
    ring_.reserve(count);
    edges_.reserve(count);
    first_.reserve(size_t(rings.size()));
    for (int ri = 0; ri < int(rings.size()); ++ri) {
        const Ring& r = rings[ri];
        const int base = int(points_.size());
        first_.push_back(base);
        if (r.size() < 2)
            continue;
        for (const QPointF& p : r) {
            points_.push_back(p);
            box_.add(p);
        }
        if (r.constLast() != r.constFirst())
            points_.push_back(r.constFirst());
        ring_.resize(points_.size(), ri);
        for (int i = base; i + 1 < int(points_.size()); ++i)
            edges_.push_back(i);
    }
    const int edges = int(edges_.size());
    int bands = std::max(1, edges / 2);
    alongX_ = false;
    const long long acrossY = layout(bands);
    alongX_ = true;
    const long long acrossX = layout(bands);
    alongX_ = acrossX < acrossY;
    // The layout across x is the one laid out last: only the other is laid out again.
    for (long long entries = alongX_ ? acrossX : layout(bands); bands > 1 && entries > 8 * (long long)edges;
         entries = layout(bands))
        bands = std::max(1, bands / 4);
    // Each edge's bands once: the counting and the filling both walk them.
    std::vector<std::pair<int, int>> span;
    span.reserve(edges_.size());
    start_.assign(size_t(bands_) + 1, 0);
    for (int e : edges_) {
        span.emplace_back(lowBand(e), highBand(e));
        for (int b = span.back().first; b <= span.back().second; ++b)
            ++start_[size_t(b) + 1];
    }
    for (int b = 0; b < bands_; ++b)
        start_[size_t(b) + 1] += start_[size_t(b)];
    edge_.resize(size_t(start_.back()));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < edges_.size(); ++i)
        for (int b = span[i].first; b <= span[i].second; ++b)
            edge_[size_t(fill[size_t(b)]++)] = edges_[i];
}

long long EdgeIndex::layout(int bands)
{
    low_ = alongX_ ? box_.x0 : box_.y0;
    const double extent = (alongX_ ? box_.x1 : box_.y1) - low_;
    // An extent beyond the doubles (a ring spanning +-1e308) is one band: the positions below
    // are never NaN, so no band can lie outside the table.
    bands_ = extent > 0 && std::isfinite(extent) ? bands : 1;
    h_ = bands_ > 1 ? extent / bands_ : 1.0;
    long long entries = 0;
    for (int e : edges_)
        entries += highBand(e) - lowBand(e) + 1;
    return entries;
}

int EdgeIndex::band(double v) const
{
    if (bands_ == 1)
        return 0;
    const double b = std::floor((v - low_) / h_);
    // Written so that NaN lands in the first band.
    return b >= bands_ ? bands_ - 1 : b >= 0 ? int(b) : 0;
}

int EdgeIndex::step(int e, const QPointF& p) const
{
    const QPointF& a = points_[size_t(e)];
    const QPointF& b = points_[size_t(e) + 1];
    // Vertical bands cast the ray towards +y: the rule on mirrored axes, whose winding is the
    // opposite of the true one.
    if (alongX_)
        return -detail::windingStep(a.y(), a.x(), b.y(), b.x(), p.y(), p.x());
    return detail::windingStep(a.x(), a.y(), b.x(), b.y(), p.x(), p.y());
}

int EdgeIndex::winding(const QPointF& p) const
{
    if (points_.empty() || p.x() < box_.x0 || p.x() > box_.x1 || p.y() < box_.y0 || p.y() > box_.y1)
        return 0;
    const int b = band(key(p));
    int wn = 0;
    for (int k = start_[size_t(b)]; k < start_[size_t(b) + 1]; ++k)
        wn += step(edge_[size_t(k)], p);
    return wn;
}

bool EdgeIndex::insideAny(const QPointF& p) const
{
    if (points_.empty() || p.x() < box_.x0 || p.x() > box_.x1 || p.y() < box_.y0 || p.y() > box_.y1)
        return false;
    const int b = band(key(p));
    // A band lists its edges in the order of the rings: each ring's count is complete when the
    // next ring's edges begin.
    int ring = -1, wn = 0;
    for (int k = start_[size_t(b)]; k < start_[size_t(b) + 1]; ++k) {
        const int e = edge_[size_t(k)];
        if (ring_[size_t(e)] != ring) {
            if (wn % 2 != 0)
                return true;
            ring = ring_[size_t(e)];
            wn = 0;
        }
        wn += step(e, p);
    }
    return wn % 2 != 0;
}

}  // namespace Geometria
