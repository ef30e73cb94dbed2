// The land-use table of a property from its drawing and the table configuration.
//
// The window recomputes after every edit on the GUI thread, so each ring set is
// prepared once (sides sorted, bounding boxes built) and every measure that the
// rules ask for more than once is taken once: a set's own area, and its area
// outside the protected set (Reserva Legal and APP). Rings whose boxes do not
// meet share no area, so such parts are answered without a scan. The areas are
// those of the plain calls of the ring routine, up to rounding.
//
// A first computation has hundreds of such measures and sets to build, most
// of them independent of each other. The table is therefore worked out in
// passes: a pass takes what is kept and asks for what is not, the asked-for
// work is done on the thread pool at once, and the next pass finds it. Only
// the last pass, which asks for nothing, gives the table, so its figures are
// those of one pass run alone with everything at hand.
#include "LandTable.h"
#include "RingArea.h"
#include "formats/Paralelo.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace LandTable {

namespace {

using detail::RingList;
using detail::RingSet;

using Box = RingSet::Box;

Box boxOf(const UsageTable::Ring& ring)
{
    Box b;
    for (const QPointF& p : ring) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        b.add(p.x(), p.y());
    }
    return b;
}

// A cluster of rings (see Prepared) with the measures taken on it. Lists that
// differ elsewhere often hold the same cluster (a feature and the part of it
// near another, the joined lists of the overlap step), so clusters are shared
// between lists, found again by the data of their rings.
//
// A cluster of a joined list is often made of whole clusters of the lists it
// was joined from: it is then measured through their sets (`from`), which the
// ring routine measures as it would a set of its own.
//
// Its set is built between the passes of a computation (see Backlog), not
// when the cluster is made; `built` tells when it is there.
struct Cluster {
    RingList rings;
    RingSet set;  // empty when made of others
    std::vector<std::shared_ptr<Cluster>> from;
    std::unique_ptr<detail::RingSetParts> fromSets;
    Box box;
    quint64 lastUse = 0;
    QHash<quint64, double> minusM2;  // area outside the whole list of that serial
    bool built = false;
    // Of the union; a list that is only ever subtracted never needs it.
    bool measured = false;
    double areaM2 = 0;

    size_t vertices() const
    {
        size_t n = 0;
        for (const UsageTable::Ring& r : rings)
            n += size_t(r.size());
        return n;
    }
    double unionArea() const
    {
        Q_ASSERT(built);
        return fromSets ? detail::unionArea(*fromSets) : detail::unionArea(set);
    }
    double outside(const detail::RingSetParts& b) const
    {
        Q_ASSERT(built);
        return fromSets ? detail::uncoveredArea(*fromSets, b) : b.uncoveredFrom(set);
    }
    // outside(b) as the terms of one of its horizontal bands.
    void outsideTerms(const detail::RingSetParts& b, int band, int bands, std::vector<double>& terms) const
    {
        Q_ASSERT(built);
        if (fromSets)
            detail::uncoveredTerms(*fromSets, b, band, bands, terms);
        else
            b.uncoveredTerms(set, band, bands, terms);
    }
    void addSetsTo(std::vector<const RingSet*>& sets) const
    {
        Q_ASSERT(built);
        if (fromSets)
            sets.insert(sets.end(), fromSets->parts().begin(), fromSets->parts().end());
        else
            sets.push_back(&set);
    }
};

// One ring list as the computation prepares it, with the measures taken on it.
//
// It is taken apart into clusters: groups of rings whose boxes meet, chained.
// Two clusters share no area, so as the measured set A of a call the area of
// the union and the area outside another set are the sums over the clusters,
// and each cluster's scan stays within its own box instead of sweeping the
// whole property. As the subtracted set B it is the union of its clusters'
// sets, which the ring routine measures as it would the whole list's set, so
// no list is prepared twice, whole and in clusters.
//
// The window recomputes the same drawing after every rule edit, so prepared
// lists are kept between calls (see PreparedCache) and found again by their
// exact ring data. Every figure kept here is a function of the ring data alone
// (and of the other set's ring data, for the kept differences), so a kept
// figure is bit for bit the one a fresh preparation would give.
struct Prepared {
    RingList rings;
    QVector<Box> boxes;  // one per ring
    Box box;             // of all rings
    std::vector<quint64> ringHashes;  // one per ring
    quint64 hash = 0;
    quint64 serial = 0;      // never reused, unlike addresses
    quint64 lastUse = 0;     // the call that last asked for it
    QHash<quint64, double> minusM2;  // area outside the set of that serial
    std::vector<std::shared_ptr<Cluster>> clusters;  // empty until asked for
    std::vector<int> clusterOf;                      // per ring, once clustered
    bool clustered = false;
    double areaM2 = -1;  // of the union, once asked

    explicit Prepared(RingList r)
        : rings(std::move(r))
    {
        boxes.reserve(rings.size());
        for (const UsageTable::Ring& ring : rings) {
            boxes.append(boxOf(ring));
            const Box& b = boxes.last();
            if (b.x0 <= b.x1) {
                box.x0 = std::min(box.x0, b.x0);
                box.y0 = std::min(box.y0, b.y0);
                box.x1 = std::max(box.x1, b.x1);
                box.y1 = std::max(box.y1, b.y1);
            }
        }
    }
    bool empty() const { return rings.isEmpty(); }

    // The list as the subtracted set of a measure: the union of clusters that
    // hold its rings, once each. The first clusters given are kept with the
    // list and serve every later call; their set is built between passes.
    void setParts(const std::vector<std::shared_ptr<Cluster>>& from)
    {
        m_partClusters = from;
        m_partsGiven = true;
    }
    bool partsGiven() const { return m_partsGiven; }
    // The sets of the clusters given to setParts, once each is built.
    std::vector<const RingSet*> partSets() const
    {
        std::vector<const RingSet*> sets;
        sets.reserve(m_partClusters.size());
        for (const auto& c : m_partClusters)
            c->addSetsTo(sets);
        return sets;
    }
    void setPartsSet(std::unique_ptr<detail::RingSetParts> parts) { m_parts = std::move(parts); }
    // Null until built.
    const detail::RingSetParts* parts() const { return m_parts.get(); }
    const std::vector<std::shared_ptr<Cluster>>& partClusters() const { return m_partClusters; }

    // The rings' index groups, one per cluster, in the order of their first ring.
    std::vector<std::vector<int>> clusterRings() const
    {
        const int n = rings.size();
        std::vector<int> parent(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            parent[size_t(i)] = i;
        auto root = [&parent](int i) {
            while (parent[size_t(i)] != i)
                i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            return i;
        };
        // Sweep in order of the left edge: only boxes starting before one ends can meet it.
        std::vector<int> byLeft(parent);
        std::sort(byLeft.begin(), byLeft.end(), [this](int l, int r) { return boxes[l].x0 < boxes[r].x0; });
        for (size_t a = 0; a < byLeft.size(); ++a) {
            const Box& ba = boxes[byLeft[a]];
            for (size_t b = a + 1; b < byLeft.size() && boxes[byLeft[b]].x0 <= ba.x1; ++b) {
                if (ba.meets(boxes[byLeft[b]]))
                    parent[size_t(root(byLeft[b]))] = root(byLeft[a]);
            }
        }
        std::vector<std::vector<int>> groups(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            groups[size_t(root(i))].push_back(i);
        groups.erase(std::remove_if(groups.begin(), groups.end(), [](const std::vector<int>& g) { return g.empty(); }),
                     groups.end());
        return groups;
    }

private:
    std::vector<std::shared_ptr<Cluster>> m_partClusters;
    std::unique_ptr<detail::RingSetParts> m_parts;  // points into m_partClusters
    bool m_partsGiven = false;
};

quint64 mix(quint64 h, quint64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

quint64 hashOf(const UsageTable::Ring& ring)
{
    quint64 h = quint64(ring.size());
    for (const QPointF& p : ring) {
        quint64 x, y;
        const double px = p.x(), py = p.y();
        std::memcpy(&x, &px, sizeof x);
        std::memcpy(&y, &py, sizeof y);
        h = mix(mix(h, x), y);
    }
    return h;
}

// A list's hash from the hashes of its rings, in their order.
template <typename Hashes>
quint64 combined(const Hashes& ringHashes)
{
    quint64 h = quint64(ringHashes.size());
    for (quint64 r : ringHashes)
        h = mix(h, r);
    return h;
}

// Bit for bit, so that -0 and 0, or two NaNs, are told apart as the scan would.
bool sameRings(const RingList& a, const RingList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const UsageTable::Ring& ra = a[i];
        const UsageTable::Ring& rb = b[i];
        if (ra.size() != rb.size())
            return false;
        if (ra.constData() != rb.constData() &&
            std::memcmp(ra.constData(), rb.constData(), size_t(ra.size()) * sizeof(QPointF)) != 0)
            return false;
    }
    return true;
}

// A measure is taken apart in bands of at least this many slabs: a band
// starts by merging all the measure's ordinates and entering the sides that
// span its bottom, which a smaller band would not earn back.
constexpr size_t kSlabsPerBand = 8000;

// What one pass of the computation asked for and found neither kept nor
// built: the sets of new clusters, the lists' subtracted sets, and the
// measures on them. Each is a function of the prepared ring data alone, so
// they are taken all together on the thread pool between passes, each into
// a slot of its own, and kept on the calling thread afterwards, where the
// next pass finds them: the figures are those the pass would have measured
// one by one, bit for bit, however many threads take part.
class Backlog {
public:
    void build(const std::shared_ptr<Cluster>& c) { (c->from.empty() ? m_sets : m_joined).push_back(c); }
    void parts(const std::shared_ptr<Prepared>& p) { m_parts.push_back(p); }
    void area(const std::shared_ptr<Cluster>& c)
    {
        if (!m_areaAsked.contains(c.get())) {
            m_areaAsked.insert(c.get());
            m_areas.push_back(c);
        }
    }
    void outside(const std::shared_ptr<Cluster>& c, const std::shared_ptr<Prepared>& b)
    {
        const std::pair<const Cluster*, quint64> key(c.get(), b->serial);
        if (!m_outsideAsked.contains(key)) {
            m_outsideAsked.insert(key);
            m_outside.push_back({c, b});
        }
    }

    // In the order of what each step needs of the one before: clusters' own
    // sets, sets of clusters made of others, lists as subtracted sets, then
    // the measures. False when nothing was asked for.
    bool take()
    {
        if (m_sets.empty() && m_joined.empty() && m_parts.empty() && m_areas.empty() && m_outside.empty())
            return false;
        buildSets();
        buildParts();
        measure();
        return true;
    }

private:
    void buildSets()
    {
        // Longest first, so that the last to finish is not a long one started late.
        std::stable_sort(m_sets.begin(), m_sets.end(),
                         [](const auto& l, const auto& r) { return l->vertices() > r->vertices(); });
        std::vector<RingSet> sets(m_sets.size());
        Paralelo::forEachIndex(qsizetype(sets.size()), 1,
                               [this, &sets](qsizetype i) { sets[i] = RingSet(m_sets[i]->rings); });
        for (size_t i = 0; i < sets.size(); ++i) {
            m_sets[i]->set = std::move(sets[i]);
            m_sets[i]->built = true;
        }
        // Each made of clusters made before it.
        for (const auto& c : m_joined) {
            std::vector<const RingSet*> from;
            for (const auto& f : c->from)
                f->addSetsTo(from);
            c->fromSets = std::make_unique<detail::RingSetParts>(std::move(from));
            c->built = true;
        }
    }

    void buildParts()
    {
        std::vector<std::vector<const RingSet*>> partsOf(m_parts.size());
        for (size_t i = 0; i < m_parts.size(); ++i)
            partsOf[i] = m_parts[i]->partSets();
        std::vector<std::unique_ptr<detail::RingSetParts>> parts(m_parts.size());
        Paralelo::forEachIndex(qsizetype(parts.size()), 1, [&parts, &partsOf](qsizetype i) {
            parts[i] = std::make_unique<detail::RingSetParts>(std::move(partsOf[i]));
        });
        for (size_t i = 0; i < parts.size(); ++i)
            m_parts[i]->setPartsSet(std::move(parts[i]));
    }

    // A measure of many slabs would be the last to finish by far: it is taken
    // apart in horizontal bands, whose terms are added up in order after.
    void measure()
    {
        struct Measure {
            Cluster* a;
            const detail::RingSetParts* b;  // null: the union's area
            std::vector<std::vector<double>> bands;  // empty: taken whole
            double m2;
        };
        struct Piece {
            size_t cost;
            size_t measure;
            int band;
        };
        const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount() + 1);
        std::vector<Measure> measures;
        std::vector<Piece> pieces;
        measures.reserve(m_areas.size() + m_outside.size());
        for (const auto& c : m_areas) {
            pieces.push_back({c->vertices(), measures.size(), 0});
            measures.push_back({c.get(), nullptr, {}, 0});
        }
        for (const Outside& o : m_outside) {
            const detail::RingSetParts* b = o.b->parts();
            Q_ASSERT(b);
            const std::vector<double>& ys = b->ordinates();
            const size_t slabs = o.a->vertices() + size_t(std::upper_bound(ys.begin(), ys.end(), o.a->box.y1) -
                                                           std::lower_bound(ys.begin(), ys.end(), o.a->box.y0));
            const int bands = int(std::clamp(slabs / kSlabsPerBand, size_t(1), size_t(threads)));
            for (int k = 0; k < bands; ++k)
                pieces.push_back({slabs / size_t(bands), measures.size(), k});
            measures.push_back({o.a.get(), b, std::vector<std::vector<double>>(size_t(bands > 1 ? bands : 0)), 0});
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& l, const Piece& r) { return l.cost > r.cost; });
        Paralelo::forEachIndex(qsizetype(pieces.size()), 1, [&measures, &pieces](qsizetype i) {
            const Piece& p = pieces[i];
            Measure& m = measures[p.measure];
            if (!m.bands.empty())
                m.a->outsideTerms(*m.b, p.band, int(m.bands.size()), m.bands[size_t(p.band)]);
            else
                m.m2 = m.b ? m.a->outside(*m.b) : m.a->unionArea();
        });
        for (Measure& m : measures) {
            if (!m.bands.empty())
                m.m2 = detail::sumOfBands(m.bands);
        }
        for (size_t i = 0; i < m_areas.size(); ++i) {
            m_areas[i]->areaM2 = measures[i].m2;
            m_areas[i]->measured = true;
        }
        for (size_t i = 0; i < m_outside.size(); ++i)
            m_outside[i].a->minusM2.insert(m_outside[i].b->serial, measures[m_areas.size() + i].m2);
    }

    struct Outside {
        std::shared_ptr<Cluster> a;
        std::shared_ptr<Prepared> b;
    };
    std::vector<std::shared_ptr<Cluster>> m_sets;
    std::vector<std::shared_ptr<Cluster>> m_joined;  // in the order made
    std::vector<std::shared_ptr<Prepared>> m_parts;
    std::vector<std::shared_ptr<Cluster>> m_areas;
    std::vector<Outside> m_outside;
    QSet<const Cluster*> m_areaAsked;
    QSet<std::pair<const Cluster*, quint64>> m_outsideAsked;
};

// What the last computations on this thread prepared: ring lists and
// clusters, both found again by their exact ring data (the same parcel may be
// drawn on two layers, so the data, not its address, names a ring). Anything
// not asked for by either of the last two calls is dropped, so the cache holds
// no more than the drawing the window shows.
class PreparedCache {
public:
    void beginCall() { ++m_call; }

    std::shared_ptr<Prepared> get(RingList rings)
    {
        std::vector<quint64> ringHashes;
        ringHashes.reserve(size_t(rings.size()));
        for (const UsageTable::Ring& ring : rings)
            ringHashes.push_back(hashOfKept(ring));
        const quint64 h = combined(ringHashes);
        for (auto it = m_entries.find(h); it != m_entries.end() && it.key() == h; ++it) {
            if (sameRings(it.value()->rings, rings)) {
                touch(*it.value());
                return it.value();
            }
        }
        auto p = std::make_shared<Prepared>(std::move(rings));
        p->ringHashes = std::move(ringHashes);
        p->hash = h;
        p->serial = ++m_serial;
        p->lastUse = m_call;
        m_entries.insert(h, p);
        return p;
    }

    // p's clusters. When p is the given lists joined, list after list, and they
    // are clustered, a cluster made of whole clusters of theirs is measured
    // through those.
    const std::vector<std::shared_ptr<Cluster>>& clusters(Prepared& p, const std::vector<Prepared*>& joinedFrom = {})
    {
        if (p.clustered)
            return p.clusters;
        p.clustered = true;
        // Where each ring of p comes from: list and ring there.
        std::vector<std::pair<int, int>> origin;
        for (int k = 0; k < int(joinedFrom.size()); ++k) {
            for (int i = 0; i < joinedFrom[size_t(k)]->rings.size(); ++i)
                origin.emplace_back(k, i);
        }
        const bool joined = !joinedFrom.empty() && origin.size() == size_t(p.rings.size());
        p.clusterOf.assign(size_t(p.rings.size()), 0);
        for (const std::vector<int>& group : p.clusterRings()) {
            for (int i : group)
                p.clusterOf[size_t(i)] = int(p.clusters.size());
            std::vector<std::shared_ptr<Cluster>> whole;
            if (joined) {
                std::vector<std::pair<int, int>> seen;  // list, cluster there
                size_t covered = 0;
                for (int i : group) {
                    const auto [k, r] = origin[size_t(i)];
                    const Prepared& q = *joinedFrom[size_t(k)];
                    const std::pair<int, int> at(k, q.clusterOf[size_t(r)]);
                    if (std::find(seen.begin(), seen.end(), at) != seen.end())
                        continue;
                    seen.push_back(at);
                    whole.push_back(q.clusters[size_t(at.second)]);
                    covered += size_t(whole.back()->rings.size());
                }
                if (covered != group.size())
                    whole.clear();
            }
            p.clusters.push_back(whole.size() == 1 ? whole.front() : cluster(p, group, std::move(whole)));
            p.clusters.back()->lastUse = m_call;
        }
        return p.clusters;
    }

    // The cluster of the given rings of p, found again by their data or made:
    // through the given clusters that hold those rings, when there are any.
    std::shared_ptr<Cluster> cluster(const Prepared& p, const std::vector<int>& group,
                                     std::vector<std::shared_ptr<Cluster>> from)
    {
        RingList rings;
        std::vector<quint64> hashes;
        rings.reserve(qsizetype(group.size()));
        hashes.reserve(group.size());
        for (int i : group) {
            rings.append(p.rings[i]);
            hashes.push_back(p.ringHashes[size_t(i)]);
        }
        const quint64 h = combined(hashes);
        for (auto it = m_clusters.find(h); it != m_clusters.end() && it.key() == h; ++it) {
            if (sameRings(it.value()->rings, rings))
                return it.value();
        }
        auto c = std::make_shared<Cluster>();
        c->rings = std::move(rings);
        for (int i : group) {
            const Box& b = p.boxes[i];
            c->box.x0 = std::min(c->box.x0, b.x0);
            c->box.y0 = std::min(c->box.y0, b.y0);
            c->box.x1 = std::max(c->box.x1, b.x1);
            c->box.y1 = std::max(c->box.y1, b.y1);
        }
        c->from = std::move(from);
        m_backlog.build(c);
        m_clusters.insert(h, c);
        return c;
    }

    // The measures and the sets they need, through the backlog: what is kept
    // is given at once; what is not is asked for, the pass counts a miss and
    // goes on with 0 in its place.
    quint64 misses() const { return m_misses; }

    double area(const std::shared_ptr<Cluster>& c)
    {
        if (c->measured)
            return c->areaM2;
        ++m_misses;
        m_backlog.area(c);
        return 0;
    }
    // c's area outside b, kept under b's serial.
    double outside(const std::shared_ptr<Cluster>& c, const std::shared_ptr<Prepared>& b)
    {
        const auto it = c->minusM2.constFind(b->serial);
        if (it != c->minusM2.constEnd())
            return it.value();
        ++m_misses;
        m_backlog.outside(c, b);
        return 0;
    }
    void buildParts(const std::shared_ptr<Prepared>& p) { m_backlog.parts(p); }

    // Takes what the last pass asked for; false when it asked for nothing, so
    // that pass used kept figures alone.
    bool takeBacklog()
    {
        Backlog work;
        std::swap(work, m_backlog);
        return work.take();
    }

    void endCall()
    {
        bool dropped = false;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it.value()->lastUse + 1 < m_call) {
                it = m_entries.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
        for (auto it = m_clusters.begin(); it != m_clusters.end();)
            it = it.value()->lastUse + 1 < m_call ? m_clusters.erase(it) : std::next(it);
        for (auto it = m_ringHashes.begin(); it != m_ringHashes.end();)
            it = it.value().lastUse + 1 < m_call ? m_ringHashes.erase(it) : std::next(it);
        if (!dropped)
            return;
        // Differences against a dropped list can never be asked for again.
        QSet<quint64> live;
        for (const auto& p : qAsConst(m_entries))
            live.insert(p->serial);
        auto prune = [&live](QHash<quint64, double>& kept) {
            for (auto it = kept.begin(); it != kept.end();)
                it = live.contains(it.key()) ? std::next(it) : kept.erase(it);
        };
        for (const auto& p : qAsConst(m_entries))
            prune(p->minusM2);
        for (const auto& c : qAsConst(m_clusters))
            prune(c->minusM2);
    }

private:
    // The overlap step asks for many lists made of rings already seen, so a
    // ring's hash is kept with the ring. While it is held its data can
    // neither change (a writer detaches) nor be freed, so the data's address
    // names it.
    struct KeptHash {
        UsageTable::Ring ring;
        quint64 hash = 0;
        quint64 lastUse = 0;
    };

    quint64 hashOfKept(const UsageTable::Ring& ring)
    {
        KeptHash& kept = m_ringHashes[ring.constData()];
        if (kept.ring.constData() != ring.constData() || kept.ring.size() != ring.size()) {
            kept.ring = ring;
            kept.hash = hashOf(ring);
        }
        kept.lastUse = m_call;
        return kept.hash;
    }

    void touch(Prepared& p)
    {
        p.lastUse = m_call;
        for (const auto& c : p.clusters)
            c->lastUse = m_call;
    }

    QMultiHash<quint64, std::shared_ptr<Prepared>> m_entries;
    QMultiHash<quint64, std::shared_ptr<Cluster>> m_clusters;
    QHash<const QPointF*, KeptHash> m_ringHashes;
    Backlog m_backlog;
    quint64 m_misses = 0;
    quint64 m_call = 0;
    quint64 m_serial = 0;
};

PreparedCache& preparedCache()
{
    thread_local PreparedCache cache;
    return cache;
}

// A prepared list as one computation uses it.
struct Measured {
    std::shared_ptr<Prepared> prepared;
    const RingList& rings;
    const QVector<Box>& boxes;
    const Box& box;
    double outsideRM2 = -1;  // area outside the protected set R, once asked

    explicit Measured(RingList r)
        : prepared(preparedCache().get(std::move(r))), rings(prepared->rings), boxes(prepared->boxes),
          box(prepared->box)
    {
    }
    bool empty() const { return rings.isEmpty(); }
    const std::vector<std::shared_ptr<Cluster>>& clusters()
    {
        std::vector<Prepared*> from;
        if (!prepared->clustered) {
            for (Measured* m : joinedFrom) {
                m->clusters();
                from.push_back(m->prepared.get());
            }
        }
        return preparedCache().clusters(*prepared, from);
    }
    // A list joined from others is subtracted as the union of their clusters,
    // so it needs none of its own.
    std::vector<Measured*> joinedFrom;

    const std::vector<std::shared_ptr<Cluster>>& partClusters()
    {
        if (prepared->partsGiven())
            return prepared->partClusters();
        if (joinedFrom.empty()) {
            prepared->setParts(clusters());
        } else {
            std::vector<std::shared_ptr<Cluster>> from;
            QSet<const Cluster*> seen;
            for (Measured* m : joinedFrom) {
                for (const auto& c : m->partClusters()) {
                    if (!seen.contains(c.get())) {
                        seen.insert(c.get());
                        from.push_back(c);
                    }
                }
            }
            prepared->setParts(from);
        }
        preparedCache().buildParts(prepared);
        return prepared->partClusters();
    }
    double area()
    {
        if (prepared->areaM2 < 0) {
            PreparedCache& cache = preparedCache();
            const quint64 misses = cache.misses();
            double a = 0;
            for (const auto& c : clusters())
                a += cache.area(c);
            if (cache.misses() != misses)
                return a;
            prepared->areaM2 = a;
        }
        return prepared->areaM2;
    }
};

// The lists' rings, list after list, subtracted as the union of their clusters.
std::unique_ptr<Measured> joined(std::vector<Measured*> lists)
{
    std::vector<const RingList*> rings;
    rings.reserve(lists.size());
    for (const Measured* m : lists)
        rings.push_back(&m->rings);
    auto out = std::make_unique<Measured>(detail::join(rings));
    out->joinedFrom = std::move(lists);
    return out;
}

// area(A minus B) in square metres; a B that cannot reach A changes nothing.
double minus(Measured& a, Measured& b)
{
    if (a.empty())
        return 0.0;
    if (b.empty() || !a.box.meets(b.box))
        return a.area();
    const quint64 serial = b.prepared->serial;
    const auto kept = a.prepared->minusM2.constFind(serial);
    if (kept != a.prepared->minusM2.constEnd())
        return kept.value();
    PreparedCache& cache = preparedCache();
    const quint64 misses = cache.misses();
    double total = 0;
    for (const auto& c : a.clusters()) {
        if (!c->box.meets(b.box)) {
            total += cache.area(c);
            continue;
        }
        b.partClusters();
        total += cache.outside(c, b.prepared);
    }
    if (cache.misses() == misses)
        a.prepared->minusM2.insert(serial, total);
    return total;
}

// area(A and B) in square metres, as the union of A less its part outside B.
double inter(Measured& a, Measured& b)
{
    if (a.empty() || b.empty() || !a.box.meets(b.box))
        return 0.0;
    return std::max(0.0, a.area() - minus(a, b));
}

// The rings of `of` whose boxes meet one of `against`. Rings of two sets whose
// boxes do not meet share no area, so a common part lies in these rings alone.
QVector<int> meeting(const QVector<Box>& of, const QVector<Box>& against)
{
    QVector<int> out;
    for (int i = 0; i < of.size(); ++i) {
        for (const Box& b : against) {
            if (of[i].meets(b)) {
                out.append(i);
                break;
            }
        }
    }
    return out;
}

// The set itself when every ring is picked, else a set of the picked rings kept in `local`.
Measured* narrowed(Measured& m, const QVector<int>& picked, std::unique_ptr<Measured>& local)
{
    if (picked.size() == m.rings.size())
        return &m;
    RingList rings;
    rings.reserve(picked.size());
    for (int i : picked)
        rings.append(m.rings[i]);
    local = std::make_unique<Measured>(std::move(rings));
    return local.get();
}

QVector<Box> boxesOf(const Measured& m, const QVector<int>& picked)
{
    QVector<Box> out;
    for (int i : picked)
        out.append(m.boxes[i]);
    return out;
}

double ha(double m2)
{
    return m2 / 10000.0;
}

const QLocale& br()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// The rings of the layers the rules name, read from the drawing once per
// computation: later passes, and rows that name the same layers, find them
// again with the counts the reading added.
class LayerRings {
public:
    explicit LayerRings(const UsageTable::Input& input)
        : m_input(input)
    {
    }
    RingList take(const QStringList& layers, int* open, int* unmeasurable)
    {
        auto it = m_read.constFind(layers);
        if (it == m_read.constEnd()) {
            Read r;
            r.rings = rings(m_input, layers, &r.open, &r.unmeasurable);
            it = m_read.insert(layers, r);
        }
        *open += it->open;
        *unmeasurable += it->unmeasurable;
        return it->rings;
    }

private:
    struct Read {
        RingList rings;
        int open = 0;
        int unmeasurable = 0;
    };
    const UsageTable::Input& m_input;
    QHash<QStringList, Read> m_read;
};

// One pass of the computation: the table from the figures kept so far. Every
// figure it cannot find is asked for and counts a miss (see Backlog); the
// table of a pass that missed something is thrown away.
Result table(LayerRings& layerRings, const Config& config, PreparedCache& cache)
{
    Result res;
    int open = 0;
    int unmeasurable = 0;
    auto take = [&layerRings, &open, &unmeasurable](const QStringList& layers) {
        return layerRings.take(layers, &open, &unmeasurable);
    };

    Measured P(take({config.perimeterLayer}));
    Measured VN(take({config.vnLayer}));
    Measured RL(config.includeRl ? take({config.rlLayer}) : RingList());
    Measured APP(config.includeApp ? take(config.appLayers) : RingList());

    res.drawingHa = ha(P.area());
    res.realHa = config.realHa;
    res.baseHa = config.realHa > 0 ? config.realHa : res.drawingHa;
    res.diffHa = config.realHa > 0 ? res.drawingHa - config.realHa : 0.0;
    const double base = res.baseHa;

    auto addLine = [&res, &config, base](int kind, const QString& section, const QString& label, const QString& key,
                                         double value, bool automatic, const QStringList& layers) {
        Line line;
        line.kind = kind;
        line.label = label;
        line.key = key;
        line.section = section;
        line.automatic = automatic;
        line.layers = layers;
        if (value >= 0) {
            if (kind == 1) {
                const auto it = config.overrides.constFind(key);
                if (it != config.overrides.constEnd()) {
                    value = it.value();
                    line.overridden = true;
                }
            }
            line.areaHa = value;
            line.percent = base > 0 ? value / base * 100.0 : 0.0;
        }
        res.lines.append(line);
        return res.lines.size() - 1;
    };

    // APP split into the part with native vegetation and the part to restore.
    // The working APP set W is APP itself unless APP is given by its two parts.
    std::unique_ptr<Measured> withVeg, withoutVeg, joinedApp;
    double T = 0, C = 0, S = 0;
    if (config.includeApp) {
        if (config.appAutoSplit) {
            T = ha(APP.area());
            S = APP.empty() ? 0.0 : VN.empty() ? ha(APP.area()) : ha(minus(APP, VN));
            C = std::max(0.0, T - S);
        } else {
            withVeg = std::make_unique<Measured>(take(config.appVegLayers));
            withoutVeg = std::make_unique<Measured>(take(config.appNoVegLayers));
            C = ha(withVeg->area());
            S = ha(withoutVeg->area());
            if (APP.empty()) {
                T = C + S;
                joinedApp = joined({withVeg.get(), withoutVeg.get()});
            } else {
                T = ha(APP.area());
                if (withVeg->empty() && !withoutVeg->empty())
                    C = std::max(0.0, T - S);
                else if (withoutVeg->empty() && !withVeg->empty())
                    S = std::max(0.0, T - C);
            }
        }
    }
    Measured& W = joinedApp ? *joinedApp : APP;

    // Protected set R = RL + W: what the other features are counted outside of.
    std::unique_ptr<Measured> joinedR;
    if (!RL.empty() && !W.empty())
        joinedR = joined({&RL, &W});
    Measured& R = joinedR ? *joinedR : RL.empty() ? W : RL;
    auto outsideR = [&R](Measured& m) {
        if (m.outsideRM2 < 0)
            m.outsideRM2 = minus(m, R);
        return m.outsideRM2;
    };

    // With no reserve drawn R is W, and the vegetation outside it is measured once.
    const double vnOutsideW = VN.empty() ? 0.0 : RL.empty() ? outsideR(VN) : minus(VN, W);
    const double I = VN.empty() || W.empty() ? 0.0 : std::max(0.0, ha(VN.area() - vnOutsideW));

    const QString rlSection = QStringLiteral("Reserva Legal");
    double Y = 0, Z = 0, N = 0;
    if (config.includeRl) {
        const double Q = base * config.rlPercent / 100.0;
        const QString pct = br().toString(config.rlPercent, 'f', 0);
        addLine(0, rlSection, rlSection, QString(), -1, false, {});
        if (RL.empty()) {
            res.rlByRule = true;
            const double V = ha(VN.area());
            const double A = config.discountAppVeg ? std::max(0.0, V - I) : V;
            const int row = addLine(1, rlSection, QStringLiteral("Reserva Legal (%1% — Lei nº 12.651/2012)").arg(pct),
                                    QStringLiteral("rl.regra"), (Q > 0 && Q <= A) ? Q : A, true, {config.vnLayer});
            if (config.discountAppVeg && I > 0)
                addLine(2, rlSection,
                        QStringLiteral("⚠ VN em APP excluída da RL: %1 ha | VN efetiva usada: %2 ha")
                            .arg(fmtHa(I), fmtHa(A)),
                        QString(), -1, false, {});
            if (Q > A + 1e-9)
                addLine(3, rlSection, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"), QString(),
                        Q - A, false, {});
            Y = res.lines[row].areaHa;
            N = std::max(0.0, V - I - Y);
            // Without the discount the reserve may be taken from vegetation inside
            // APP; what it cannot find outside APP lies inside it and must not be
            // counted again with the APP total.
            if (!config.discountAppVeg)
                Z = std::min(I, std::max(0.0, Y - (V - I)));
        } else {
            const int row = addLine(1, rlSection, QStringLiteral("Reserva Legal desenhada"),
                                    QStringLiteral("rl.desenhada"), ha(RL.area()), false, {config.rlLayer});
            Y = res.lines[row].areaHa;
            const int req = addLine(1, rlSection, QStringLiteral("Reserva Legal exigida (%1% — Lei 12.651/2012)").arg(pct),
                                    QString(), Q, true, {});
            // The requirement follows from the law, never from a typed value.
            res.lines[req].areaHa = Q;
            res.lines[req].percent = base > 0 ? Q / base * 100.0 : 0.0;
            res.lines[req].overridden = false;
            if (Q > Y + 1e-9)
                addLine(3, rlSection, QStringLiteral("⚠ Déficit de Reserva Legal"), QString(), Q - Y, false, {});
            else if (Y > Q + 1e-4)
                addLine(4, rlSection, QStringLiteral("Excedente de Reserva Legal"), QString(), Y - Q, false, {});
            Z = ha(inter(RL, W));
        }
        if (Z > 1e-4)
            addLine(2, rlSection,
                    QStringLiteral("ℹ APP dentro da Reserva Legal: %1 ha (contada uma vez no total)").arg(fmtHa(Z)),
                    QString(), -1, false, {});
    }

    if (!config.includeRl || !RL.empty())
        N = VN.empty() ? 0.0 : ha(outsideR(VN));

    double U = 0;
    if (config.includeApp) {
        const QString appSection = QStringLiteral("APP");
        addLine(0, appSection, appSection, QString(), -1, false, {});
        const bool autoSplit = config.appAutoSplit;
        const int com = addLine(1, appSection, QStringLiteral("APP com Vegetação"), QStringLiteral("app.com"), C, autoSplit,
                                autoSplit ? config.appLayers : config.appVegLayers);
        const int sem = addLine(1, appSection, QStringLiteral("APP sem Vegetação (a recompor)"), QStringLiteral("app.sem"), S,
                                autoSplit, autoSplit ? config.appLayers : config.appNoVegLayers);
        const int total = addLine(1, appSection, QStringLiteral("APP Total"), QStringLiteral("app.total"), T, false,
                                  config.appLayers);
        Line& t = res.lines[total];
        if (t.overridden) {
            U = t.areaHa;
        } else {
            const double s = res.lines[com].areaHa + res.lines[sem].areaHa;
            if (std::abs(s - T) > 1e-6 && (config.overrides.contains(QStringLiteral("app.com")) ||
                                           config.overrides.contains(QStringLiteral("app.sem")))) {
                t.areaHa = s;
                t.percent = base > 0 ? s / base * 100.0 : 0.0;
                U = s;
            } else {
                U = t.areaHa;
            }
        }
    }

    const QString outSection = QStringLiteral("Outras Feições");
    addLine(0, outSection, outSection, QString(), -1, false, {});
    double sigma = 0;
    if (!VN.empty()) {
        const int row = addLine(1, outSection, QStringLiteral("Vegetação Nativa (fora da RL e da APP)"), QStringLiteral("out.vn"),
                                N, true, {config.vnLayer});
        sigma = res.lines[row].areaHa;
    }
    std::vector<std::unique_ptr<Measured>> features;
    features.reserve(size_t(config.others.size()));
    for (const OtherRow& other : config.others) {
        features.push_back(std::make_unique<Measured>(take(other.layers)));
        Measured& f = *features.back();
        const int row = addLine(1, outSection, other.name, QStringLiteral("out.") + UsageTable::normalize(other.name),
                                f.empty() ? 0.0 : ha(outsideR(f)), false, other.layers);
        sigma += res.lines[row].areaHa;
    }
    addLine(5, outSection, QStringLiteral("Total Outras Feições"), QString(), sigma, false, {});

    if (config.includeRl && config.includeApp)
        res.classifiedHa = sigma + Y + U - Z;
    else if (config.includeRl)
        res.classifiedHa = sigma + Y;
    else if (config.includeApp)
        res.classifiedHa = sigma + U;
    else
        res.classifiedHa = sigma;
    addLine(6, QString(),
            QStringLiteral("Total classificado (%1Outras Feições)")
                .arg(QString(config.includeRl ? QStringLiteral("Reserva Legal + ") : QString()) +
                     (config.includeApp ? QStringLiteral("APP + ") : QString())),
            QString(), res.classifiedHa, false, {});
    res.residualHa = res.baseHa - res.classifiedHa;

    // Overlaps between features, outside Reserva Legal and APP.
    struct Candidate {
        QString name;
        QStringList layers;
        Measured* set;
    };
    QVector<Candidate> candidates;
    if (!VN.empty())
        candidates.append(Candidate{QStringLiteral("Vegetação Nativa"), {config.vnLayer}, &VN});
    for (int i = 0; i < config.others.size(); ++i) {
        if (!features[size_t(i)]->empty())
            candidates.append(Candidate{config.others[i].name, config.others[i].layers, features[size_t(i)].get()});
    }
    // The part of Ki's area shared with R, through the cache when the set is R itself.
    auto inR = [&R, &outsideR](Measured& m, Measured& r) {
        return &r == &R ? std::max(0.0, m.area() - outsideR(m)) : inter(m, r);
    };
    // Where a measure of a pair is missed, the rest of the pair waits for the
    // next pass, so nothing is asked for on a value that is not known yet.
    for (int i = 0; i < candidates.size(); ++i) {
        Measured& ki = *candidates[i].set;
        for (int j = i + 1; j < candidates.size(); ++j) {
            Measured& kj = *candidates[j].set;
            const quint64 misses = cache.misses();
            double x = ha(ki.area() - minus(ki, kj));
            if (x <= 0 || cache.misses() != misses)
                continue;
            if (!R.empty()) {
                // a + b - c is the part common to both features and R; it lies in
                // the rings of each feature that can reach the other.
                const QVector<int> pickI = meeting(ki.boxes, kj.boxes);
                const QVector<Box> boxesI = boxesOf(ki, pickI);
                const QVector<int> pickR = meeting(R.boxes, boxesI);
                if (!pickR.isEmpty()) {
                    std::unique_ptr<Measured> localI, localJ, localR;
                    Measured& mi = *narrowed(ki, pickI, localI);
                    Measured& mj = *narrowed(kj, meeting(kj.boxes, boxesI), localJ);
                    Measured& mr = *narrowed(R, pickR, localR);
                    const double a = inR(mi, mr);
                    const double b = inR(mj, mr);
                    if (cache.misses() != misses)
                        continue;
                    if (a > 0 && b > 0) {
                        x = std::max(0.0, x - ha(a + b - inter(*joined({&mi, &mj}), mr)));
                    }
                }
            }
            if (x > 1e-4)
                res.overlaps.append(Overlap{candidates[i].name, candidates[j].name, candidates[i].layers,
                                            candidates[j].layers, x});
        }
    }

    if (!P.empty()) {
        std::vector<Measured*> covered = {&RL, &W, &VN};
        for (const auto& f : features)
            covered.push_back(f.get());
        res.remainingHa = ha(minus(P, *joined(std::move(covered))));
    }
    res.openPolylines = open;
    res.unmeasurablePolylines = unmeasurable;
    return res;
}

}  // namespace

// The first pass asks for every measure of the main table and each pair's
// first; later passes ask for what the values found decide on. The last pass
// misses nothing: it is the computation itself, with every measure kept.
Result compute(const UsageTable::Input& input, const Config& config)
{
    PreparedCache& cache = preparedCache();
    cache.beginCall();
    LayerRings layerRings(input);
    Result res;
    do {
        res = table(layerRings, config, cache);
    } while (cache.takeBacklog());
    cache.endCall();
    return res;
}

}  // namespace LandTable
