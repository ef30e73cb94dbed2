// The land-use table of a property from its drawing and the table configuration.
//
// The window recomputes after every edit on the GUI thread, so each ring set is
// prepared once (sides sorted, bounding boxes built) and every measure that the
// rules ask for more than once is taken once: a set's own area, and its area
// outside the protected set (Reserva Legal and APP). Rings whose boxes do not
// meet share no area, so such parts are answered without a scan. The areas are
// those of the plain calls of the ring routine, up to rounding.
//
// What is prepared and measured is kept in the caller's Cache between
// computations, found again by the ring data, so a rule edit measures only
// what it changed. On a dense drawing the parcels chain into clusters of
// thousands of rings, so a measure of many rings is taken in horizontal bands,
// each kept under the rings it reads: moving one vertex scans again the few
// bands the ring reaches, not its whole cluster.
//
// What else an edit cost was bookkeeping over every cluster of every list
// that holds the edited ring. Such a list takes its clusters over from the
// kept list it differs from in a few rings, and a difference of it takes the
// terms of the clusters the edit does not reach from the kept difference of
// those lists, so only the clusters near the edit are looked up or measured.
// Cached move over first computation, bench_tablescale.cpp, 50,000 parcels,
// medians of 3, three runs of old and new in turn on one core of a loaded
// machine: spread 0.28 / 0.28 / 0.31 -> 0.16 / 0.15 / 0.20, spread turned
// 0.20 / 0.19 / 0.22 -> 0.11 / 0.12 / 0.11, comb 0.30 / 0.20 / 0.40 ->
// 0.15 / 0.19 / 0.11, nested 0.15 / 0.20 / 0.14 -> 0.10 / 0.15 / 0.14; the
// first computations the same within the noise. The deep nest (2,000) stays
// near 0.5: its measures are each one scan of the whole nest, so an edit of
// any ring redoes every measure that reads it.
//
// A ring whose fill lies wholly inside another ring of its list adds nothing
// to the list's union, and is left out of the list before it is prepared
// (CacheStore::withoutInner; a joined list too, where that leaves out an
// eighth of its rings or more). Nested parcels bury most of their crossings
// so, and a ring of a deep nest moved within its holder leaves every list
// as it was, so every measure is found again. Whether a ring lies inside is
// exact (detail::liesInside): a ring that touches its holder stays. Measured
// against another list, a ring that a ring of that list holds adds nothing
// to the difference either, and is left out of it (minus).
#include "LandTable.h"
#include "RingArea.h"
#include "formats/EdgeIndex.h"
#include "formats/Geometria.h"
#include "formats/Brasil.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace LandTable {

namespace {

using detail::RingList;
using detail::RingSet;
using Geometria::Box;

// A band of a measure of many rings (see CacheStore::measure), and the rings
// it read, in the order read.
struct Band {
    double lo = 0;
    double hi = 0;
    std::vector<UsageTable::Ring> a;
    std::vector<UsageTable::Ring> b;
    double m2 = 0;
};
using Bands = std::vector<std::shared_ptr<const Band>>;

// A cluster of rings (see Prepared) with the measures taken on it. Lists that
// differ elsewhere often hold the same cluster (a feature and the part of it
// near another, the joined lists of the overlap step), so clusters are shared
// between lists, found again by the data of their rings.
//
// A cluster of a joined list is often made of whole clusters of the lists it
// was joined from: it is then measured through their sets (`from`), which the
// ring routine measures as it would a set of its own.
//
// Its area outside another list depends on its own rings and on the rings of
// that list whose boxes meet its box, nothing else (the ring routine takes no
// other), so it is kept under those rings: after an edit elsewhere in the
// other list it is found again.
struct Cluster {
    // The area outside the given rings of a subtracted list: each ring named by
    // the serial of the cluster holding it, its prepared set and its number
    // there. A serial is never reused, so a set made later at the address of a
    // set let go is never taken for it.
    struct Outside {
        std::vector<quint64> owners;
        std::vector<const RingSet*> sets;
        std::vector<int> rings;
        double m2 = 0;
        Bands bands;  // of a measure of many rings: kept while this is
    };

    RingList rings;
    std::vector<quint64> ringHashes;  // one per ring
    RingSet set;  // empty when made of others
    std::vector<std::shared_ptr<Cluster>> from;
    std::unique_ptr<detail::RingSetParts> fromSets;
    std::vector<const Cluster*> fromOwners;  // per set given to fromSets: the cluster whose set it is
    std::unique_ptr<detail::RingSetParts> ownSet;  // set, as the subtracted set of a measure, once asked
    Box box;
    quint64 serial = 0;  // never reused
    quint64 lastUse = 0;
    QMultiHash<quint64, Outside> outsideOf;  // by the hash of the rings it lies outside
    // Of the union; a list that is only ever subtracted never needs it.
    bool measured = false;
    Bands areaBands;
    double areaM2 = 0;

    double unionArea() const { return fromSets ? detail::unionArea(*fromSets) : detail::unionArea(set); }
    // The box the ring routine finds the rings of a subtracted list by.
    const Box& scanBox() const { return fromSets ? fromSets->box() : set.box(); }
    // The cluster as the subtracted set of a measure.
    const detail::RingSetParts& subtracted()
    {
        if (fromSets)
            return *fromSets;
        if (!ownSet)
            ownSet = std::make_unique<detail::RingSetParts>(std::vector<const RingSet*>{&set});
        return *ownSet;
    }
    // The cluster whose set is the part of that number in subtracted().
    const Cluster* ownerOf(int part) const { return fromSets ? fromOwners[size_t(part)] : this; }
    double outside(const detail::RingSetParts& b, const std::vector<detail::RingSetParts::RingRef>& meeting) const
    {
        return fromSets ? detail::uncoveredArea(*fromSets, b) : b.uncoveredFrom(set, meeting);
    }
    // The sets it is measured through, with the clusters whose sets they are.
    void addSetsTo(std::vector<const RingSet*>& sets, std::vector<const Cluster*>& owners) const
    {
        if (!fromSets) {
            sets.push_back(&set);
            owners.push_back(this);
            return;
        }
        for (const Cluster* o : fromOwners) {
            if (!o->set.isEmpty()) {
                sets.push_back(&o->set);
                owners.push_back(o);
            }
        }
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
// Every figure kept here is a function of the ring data alone (and of the
// other set's ring data, for the kept differences), so a kept figure is bit
// for bit the one a fresh preparation would give.
struct Prepared {
    RingList rings;
    QVector<Box> boxes;  // one per ring
    Box box;             // of all rings
    std::vector<quint64> ringHashes;  // one per ring
    quint64 serial = 0;      // never reused, unlike addresses
    quint64 lastUse = 0;     // the call that last asked for it
    // The area outside the set of that serial, and its terms, one per cluster;
    // of a cluster measured through the other list's clusters, also the part
    // inside each, by that cluster's number.
    struct Minus {
        double m2 = 0;
        std::vector<double> terms;
        QHash<int, std::vector<std::pair<int, double>>> inside;  // of those clusters alone
    };
    QHash<quint64, Minus> minusM2;
    // Of the list of that serial, for the overlap of two features: the rings of
    // this one whose boxes meet one of its rings' boxes, a tree of their boxes,
    // and its rings whose boxes meet one of those. After an edit elsewhere they
    // are found again, not searched for ring by ring.
    struct Near {
        QVector<int> mine;
        Geometria::BoxTree tree;
        QVector<int> theirs;
    };
    QHash<quint64, Near> near;
    // Of the list of that serial: the rings of this one that none of its rings
    // holds (CacheStore::notHeld), by number.
    QHash<quint64, QVector<int>> notHeld;
    std::vector<std::shared_ptr<Cluster>> clusters;  // empty until asked for
    std::vector<int> clusterOf;                      // per ring, once clustered
    bool clustered = false;
    double areaM2 = -1;  // of the union, once asked
    // The list as the subtracted set of a measure: the union of clusters that
    // hold its rings, once each, and their sets; empty until asked for.
    std::vector<std::shared_ptr<Cluster>> partClusters;
    std::unique_ptr<detail::RingSetParts> parts;  // points into partClusters
    std::vector<const Cluster*> partOwner;  // per part given to `parts`: the cluster whose set it is
    std::unique_ptr<Geometria::BoxTree> tree;           // of the rings' boxes, once asked
    std::unique_ptr<Geometria::BoxTree> clusterTree;    // of the clusters' boxes, once asked
    // The kept list whose clusters this one took over (CacheStore::groups), and
    // per cluster the same cluster's number there, or -1: a measure of that
    // list gives this one's figures for the clusters away from what changed.
    std::weak_ptr<Prepared> before;
    std::vector<int> clusterBefore;

    Prepared(RingList r, std::vector<quint64> hashes)
        : rings(std::move(r)), ringHashes(std::move(hashes))
    {
        boxes.reserve(rings.size());
        for (const UsageTable::Ring& ring : rings) {
            boxes.append(Geometria::boxOf(ring));
            box.add(boxes.last());
        }
    }
    bool empty() const { return rings.isEmpty(); }

    // The rings' index groups, one per cluster, in the order of their first ring.
    std::vector<std::vector<int>> clusterRings() const
    {
        return Geometria::BoxTree::chains(std::vector<Box>(boxes.begin(), boxes.end()));
    }

    const Geometria::BoxTree& boxTree()
    {
        if (!tree)
            tree = std::make_unique<Geometria::BoxTree>(std::vector<Box>(boxes.begin(), boxes.end()));
        return *tree;
    }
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
quint64 combined(const std::vector<quint64>& ringHashes)
{
    quint64 h = quint64(ringHashes.size());
    for (quint64 r : ringHashes)
        h = mix(h, r);
    return h;
}

// Bit for bit, so that -0 and 0, or two NaNs, are told apart as the scan would.
bool sameRing(const UsageTable::Ring& a, const UsageTable::Ring& b)
{
    return a.size() == b.size() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QPointF)) == 0);
}

bool sameRings(const RingList& a, const RingList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!sameRing(a[i], b[i]))
            return false;
    }
    return true;
}

quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A measure of at least this many rings, its own and those it is measured
// against, is taken in bands of about kBandOrdinates ordinates each.
constexpr size_t kBandedRings = 512;
constexpr quint64 kBandOrdinates = 512;

// Whether a band is cut at this ordinate: a function of its bits alone, true
// for one ordinate in kBandOrdinates of any layout (the bits are mixed first,
// so round and repeated coordinates are cut as often as any).
bool picked(double y)
{
    quint64 z = bitsOf(y) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z % kBandOrdinates == 0;
}

}  // namespace

// Ring lists and clusters, both found again by their exact ring data (the same
// parcel may be drawn on two layers, so the data, not its address, names a
// ring). Anything not asked for by either of the last two calls is dropped, so
// the cache holds no more than the drawing the window shows.
namespace detail {

class CacheStore {
public:
    Cache::Counts counts;

    void beginCall() { ++m_call; }

    // A ring list and the hashes of its rings.
    struct Hashed {
        RingList rings;
        std::vector<quint64> hashes;
        bool manyInside = false;  // a sixteenth of the rings or more were left out as inside others
    };

    // The rings less those whose fill lies wholly inside another ring of the
    // list (detail::liesInside), which add nothing to its union, in their
    // order. Nested parcels bury most crossings inside the rings that hold
    // them, and a scan would take every one as an event. Only a ring whose box
    // holds the ring's box is asked, so a list where none holds another costs
    // a search of its boxes. A list found again keeps what was found; an
    // edited one asks again, a pair of long rings found again by their data.
    // hashes are the rings' hashes (hashOf), in their order.
    Hashed withoutInner(RingList rings, std::vector<quint64> hashes)
    {
        Q_ASSERT(hashes.size() == size_t(rings.size()));
        const int n = rings.size();
        if (n < 2)
            return {std::move(rings), std::move(hashes)};
        const quint64 h = combined(hashes);
        std::shared_ptr<Buried> found;
        for (auto it = m_buried.find(h); !found && it != m_buried.end() && it.key() == h; ++it) {
            if (sameRings(it.value()->rings, rings))
                found = it.value();
        }
        if (!found) {
            found = std::make_shared<Buried>();
            found->rings = rings;
            found->hashes = hashes;
            bury(*found);
            m_buried.insert(h, found);
        }
        found->lastUse = m_call;
        if (std::find(found->inner.begin(), found->inner.end(), 1) == found->inner.end())
            return {std::move(rings), std::move(hashes)};
        Hashed out;
        for (int i = 0; i < n; ++i) {
            if (!found->inner[size_t(i)]) {
                out.rings.append(rings[i]);
                out.hashes.push_back(hashes[size_t(i)]);
            }
        }
        out.manyInside = size_t(n - out.rings.size()) * 16 >= size_t(n);
        return out;
    }

    // The rings of a whose fill no ring of b holds wholly (detail::liesInside),
    // by number ascending: one that a ring of b holds adds nothing to a less b.
    // Only a ring of b whose box holds the ring's box is asked. Kept in a
    // under b's serial; after an edit the pairs of long rings are found again.
    const QVector<int>& notHeld(Prepared& a, Prepared& b)
    {
        const auto kept = a.notHeld.constFind(b.serial);
        if (kept != a.notHeld.constEnd())
            return kept.value();
        QVector<int> out;
        out.reserve(a.rings.size());
        const Geometria::BoxTree& tree = b.boxTree();
        std::vector<std::unique_ptr<Geometria::EdgeIndex>> indexes(size_t(b.rings.size()));
        for (int i = 0; i < a.rings.size(); ++i) {
            const bool held = tree.anyHolding(a.boxes[i], [&](int j) {
                return liesInside(a.rings[i], a.ringHashes[size_t(i)], b.rings[j], b.ringHashes[size_t(j)], b.boxes[j],
                                  indexes[size_t(j)]);
            });
            if (!held)
                out.append(i);
        }
        return a.notHeld.insert(b.serial, std::move(out)).value();
    }

    // The prepared list of these rings; ringHashes, when given, are their hashes.
    std::shared_ptr<Prepared> get(RingList rings, std::vector<quint64> ringHashes = {})
    {
        if (ringHashes.empty()) {
            ringHashes.reserve(size_t(rings.size()));
            for (const UsageTable::Ring& ring : rings)
                ringHashes.push_back(hashOf(ring));
        }
        const quint64 h = combined(ringHashes);
        for (auto it = m_entries.find(h); it != m_entries.end() && it.key() == h; ++it) {
            if (sameRings(it.value()->rings, rings)) {
                touch(*it.value());
                return it.value();
            }
        }
        auto p = std::make_shared<Prepared>(std::move(rings), std::move(ringHashes));
        p->serial = ++m_serial;
        p->lastUse = m_call;
        m_entries.insert(h, p);
        ++counts.lists;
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
        const std::vector<std::vector<int>> grouped = groups(p);
        p.clusters.reserve(grouped.size());
        // Most groups are one cluster of a list joined: these two are cleared, not made, for each.
        std::vector<std::shared_ptr<Cluster>> whole;
        std::vector<std::pair<int, int>> seen;
        for (const std::vector<int>& group : grouped) {
            for (int i : group)
                p.clusterOf[size_t(i)] = int(p.clusters.size());
            whole.clear();
            if (joined) {
                // List and cluster there, seen already; most groups are one cluster.
                seen.clear();
                QSet<std::pair<int, int>> seenMany;
                size_t covered = 0;
                for (int i : group) {
                    const auto [k, r] = origin[size_t(i)];
                    const Prepared& q = *joinedFrom[size_t(k)];
                    const std::pair<int, int> at(k, q.clusterOf[size_t(r)]);
                    if (seenMany.isEmpty() ? std::find(seen.begin(), seen.end(), at) != seen.end()
                                           : seenMany.contains(at))
                        continue;
                    seen.push_back(at);
                    if (seen.size() > 16) {
                        if (seenMany.isEmpty())
                            seenMany = QSet<std::pair<int, int>>(seen.begin(), seen.end());
                        else
                            seenMany.insert(at);
                    }
                    whole.push_back(q.clusters[size_t(at.second)]);
                    covered += size_t(whole.back()->rings.size());
                }
                // A scan reads each part's sides through a cursor of its own, at
                // every slab: a cluster chained from many gets a set of its own.
                if (covered != group.size() || whole.size() > 16)
                    whole.clear();
            }
            p.clusters.push_back(whole.size() == 1 ? whole.front() : cluster(p, group, whole));
            p.clusters.back()->lastUse = m_call;
        }
        if (const std::shared_ptr<Prepared> q = p.before.lock()) {
            p.clusterBefore.assign(p.clusters.size(), -1);
            for (size_t k = 0; k < grouped.size(); ++k) {
                const int there = q->clusterOf[size_t(grouped[k].front())];
                if (q->clusters[size_t(there)] == p.clusters[k])
                    p.clusterBefore[k] = there;
            }
        }
        return p.clusters;
    }

    // p as the subtracted set of a measure, through the clusters that hold its rings.
    const detail::RingSetParts& parts(Prepared& p, const std::vector<std::shared_ptr<Cluster>>& from)
    {
        if (!p.parts) {
            p.partClusters = from;
            std::vector<const RingSet*> sets;
            sets.reserve(from.size());
            for (const auto& c : from)
                c->addSetsTo(sets, p.partOwner);
            p.parts = std::make_unique<detail::RingSetParts>(std::move(sets));
        }
        return *p.parts;
    }

    double area(Cluster& c)
    {
        if (!c.measured) {
            // Nothing subtracted, so no part of it has an owner to ask for.
            static const detail::RingSetParts none;
            const auto owner = [&c](int) -> const Cluster* { return &c; };
            c.areaM2 = measure(c, none, owner, {}, [&c] { return c.unionArea(); }, c.areaBands);
            c.measured = true;
        }
        return c.areaM2;
    }

    // c's area outside b, kept under the rings of b that can reach it.
    double outside(Cluster& c, const Prepared& b)
    {
        return outside(c, *b.parts, [&b](int part) { return b.partOwner[size_t(part)]; });
    }

    // c's area outside the cluster d.
    double outside(Cluster& c, const std::shared_ptr<Cluster>& d)
    {
        return outside(c, d->subtracted(), [&d](int part) { return d->ownerOf(part); });
    }

    // c's area outside parts, whose part k is the set of the cluster owner(k).
    template <class Owner>
    double outside(Cluster& c, const detail::RingSetParts& parts, const Owner& owner)
    {
        const std::vector<detail::RingSetParts::RingRef> meeting = parts.meeting(c.scanBox());
        if (meeting.empty())
            return area(c);
        quint64 h = quint64(meeting.size());
        for (const auto& r : meeting) {
            h = mix(mix(h, owner(r.part)->serial), quint64(reinterpret_cast<quintptr>(parts.given(r.part))));
            h = mix(h, quint64(r.ring));
        }
        for (auto it = c.outsideOf.constFind(h); it != c.outsideOf.constEnd() && it.key() == h; ++it) {
            const Cluster::Outside& o = it.value();
            bool same = o.rings.size() == meeting.size();
            for (size_t i = 0; same && i < meeting.size(); ++i)
                same = o.owners[i] == owner(meeting[i].part)->serial && o.sets[i] == parts.given(meeting[i].part) &&
                       o.rings[i] == meeting[i].ring;
            if (same)
                return o.m2;
        }
        Cluster::Outside o;
        for (const auto& r : meeting) {
            o.owners.push_back(owner(r.part)->serial);
            o.sets.push_back(parts.given(r.part));
            o.rings.push_back(r.ring);
        }
        const double m2 = measure(c, parts, owner, meeting, [&] { return c.outside(parts, meeting); }, o.bands);
        o.m2 = m2;
        c.outsideOf.insert(h, std::move(o));
        return m2;
    }

    // c's area outside the rings `meeting` of b (those that reach c's box),
    // whose part k is the set of owner(k); whole() takes it in one scan. A
    // measure of many rings is taken in bands instead, each kept under the rings
    // it reads, so that after an edit only the bands that the edited rings
    // reach are scanned again, wherever the rest of the cluster lies. The bands
    // go to `bands`, for the kept figure to hold while it is kept.
    template <class Owner, class Whole>
    double measure(Cluster& c, const detail::RingSetParts& b, const Owner& owner,
                   const std::vector<detail::RingSetParts::RingRef>& meeting, const Whole& whole, Bands& bands)
    {
        const size_t rings = size_t(c.rings.size()) + meeting.size();
        if (rings < kBandedRings) {
            ++counts.measures;
            counts.scanned += qint64(rings);
            return whole();
        }
        const detail::RingSetParts& a = c.subtracted();
        std::vector<double> ys = a.ordinates();
        if (ys.empty())
            return 0;
        if (!meeting.empty()) {
            std::vector<double> ysB;
            b.ordinates(meeting, ys.front(), ys.back(), ysB);
            std::vector<double> all;
            all.reserve(ys.size() + ysB.size());
            std::merge(ys.begin(), ys.end(), ysB.begin(), ysB.end(), std::back_inserter(all));
            all.erase(std::unique(all.begin(), all.end()), all.end());
            ys.swap(all);
        }
        // The bands are cut at the ordinates picked by their own bits: an edit
        // moves the cuts at the ordinates it changes, no others, however many
        // ordinates come before.
        std::vector<double> cuts{ys.front()};
        for (size_t i = 1; i + 1 < ys.size(); ++i) {
            if (picked(ys[i]))
                cuts.push_back(ys[i]);
        }
        cuts.push_back(ys.back());
        // Every band reads each ring that reaches it. Where the rings reach four bands or more
        // and a quarter of the bands on average (a nest of rings each across the drawing), the
        // bands would read them all many times over, and an edit would scan most bands again:
        // one scan then.
        const auto spans = [&cuts](const Box& box) {
            const auto first = std::upper_bound(cuts.begin(), cuts.end(), box.y0);
            const auto last = std::lower_bound(cuts.begin(), cuts.end(), box.y1);
            return size_t(std::max<std::ptrdiff_t>(1, last - first + 1));
        };
        size_t reads = 0;
        for (const detail::RingSet* part : a.parts())
            for (const Box& box : part->ringBoxes())
                reads += box.isEmpty() ? 0 : spans(box);
        for (const detail::RingSetParts::RingRef& r : meeting)
            reads += spans(b.given(r.part)->ringBoxes()[size_t(r.ring)]);
        if (reads >= 4 * rings && 4 * reads >= rings * (cuts.size() - 1)) {
            ++counts.measures;
            counts.scanned += qint64(rings);
            return whole();
        }
        double total = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            std::shared_ptr<const Band> one =
                band(a, [&c](int part) { return c.ownerOf(part); }, b, owner, cuts[k], cuts[k + 1]);
            if (one) {
                total += one->m2;
                bands.push_back(std::move(one));
            }
        }
        return total;
    }

    // One band of a measure, found again by its ends and the data of the rings it reads.
    // Null where no ring of a reaches the band.
    template <class OwnerA, class OwnerB>
    std::shared_ptr<const Band> band(const detail::RingSetParts& a, const OwnerA& ownerA,
                                     const detail::RingSetParts& b, const OwnerB& ownerB, double lo, double hi)
    {
        using detail::RingSetParts;
        const std::vector<RingSetParts::RingRef> ringsA = a.meeting(Box{a.box().x0, lo, a.box().x1, hi});
        if (ringsA.empty())
            return nullptr;
        Box reach;
        for (const auto& r : ringsA)
            reach.add(a.given(r.part)->ringBoxes()[size_t(r.ring)]);
        reach.y0 = std::max(reach.y0, lo);
        reach.y1 = std::min(reach.y1, hi);
        const std::vector<RingSetParts::RingRef> ringsB = b.meeting(reach);
        quint64 h = mix(mix(quint64(ringsA.size()), bitsOf(lo)), bitsOf(hi));
        for (const auto& r : ringsA)
            h = mix(h, ownerA(r.part)->ringHashes[size_t(r.ring)]);
        h = mix(h, quint64(ringsB.size()));
        for (const auto& r : ringsB)
            h = mix(h, ownerB(r.part)->ringHashes[size_t(r.ring)]);
        const auto same = [](const std::vector<UsageTable::Ring>& kept, const auto& refs, const auto& owner) {
            if (kept.size() != refs.size())
                return false;
            for (size_t i = 0; i < refs.size(); ++i) {
                if (!sameRing(kept[i], owner(refs[i].part)->rings[refs[i].ring]))
                    return false;
            }
            return true;
        };
        for (auto it = m_bands.find(h); it != m_bands.end() && it.key() == h; ++it) {
            std::shared_ptr<const Band> kept = it.value().lock();
            if (kept && bitsOf(kept->lo) == bitsOf(lo) && bitsOf(kept->hi) == bitsOf(hi) &&
                same(kept->a, ringsA, ownerA) && same(kept->b, ringsB, ownerB))
                return kept;
        }
        auto made = std::make_shared<Band>();
        made->lo = lo;
        made->hi = hi;
        for (const auto& r : ringsA)
            made->a.push_back(ownerA(r.part)->rings[r.ring]);
        for (const auto& r : ringsB)
            made->b.push_back(ownerB(r.part)->rings[r.ring]);
        made->m2 = detail::uncoveredBetween(a, ringsA, b, ringsB, lo, hi);
        ++counts.measures;
        counts.scanned += qint64(ringsA.size() + ringsB.size());
        m_bands.insert(h, made);
        return made;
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
        for (auto it = m_clusters.begin(); it != m_clusters.end();) {
            if (it.value()->lastUse + 1 < m_call) {
                m_droppedRings += it.value()->rings.size();
                m_keptRings -= it.value()->rings.size();
                it = m_clusters.erase(it);
            } else {
                ++it;
            }
        }
        // Areas outside rings no longer in use are let go, and with them the
        // bands they hold. A cluster in use is kept in the store, so with none
        // dropped from it every kept area is outside rings in use. The sweep
        // reads every kept area, so it waits until the clusters dropped since
        // the last one held an eighth as many rings as those kept: an edit
        // drops a few small clusters, or one large one, and what it leaves
        // behind until then is never found (a serial is never reused).
        if (m_droppedRings > 0 && m_droppedRings * 8 >= m_keptRings) {
            m_droppedRings = 0;
            QSet<quint64> inUse;
            for (const auto& c : qAsConst(m_clusters))
                inUse.insert(c->serial);
            for (const auto& c : qAsConst(m_clusters)) {
                for (auto it = c->outsideOf.begin(); it != c->outsideOf.end();) {
                    const auto& owners = it.value().owners;
                    const bool stale = std::any_of(owners.begin(), owners.end(),
                                                   [&inUse](quint64 o) { return !inUse.contains(o); });
                    it = stale ? c->outsideOf.erase(it) : std::next(it);
                }
            }
        }
        for (auto it = m_bands.begin(); it != m_bands.end();)
            it = it.value().expired() ? m_bands.erase(it) : std::next(it);
        for (auto it = m_buried.begin(); it != m_buried.end();)
            it = it.value()->lastUse + 1 < m_call ? m_buried.erase(it) : std::next(it);
        for (auto it = m_inside.begin(); it != m_inside.end();)
            it = it.value().lastUse + 1 < m_call ? m_inside.erase(it) : std::next(it);
        if (!dropped)
            return;
        // Differences against a dropped list can never be asked for again.
        QSet<quint64> live;
        for (const auto& p : qAsConst(m_entries))
            live.insert(p->serial);
        auto prune = [&live](auto& kept) {
            for (auto it = kept.begin(); it != kept.end();)
                it = live.contains(it.key()) ? std::next(it) : kept.erase(it);
        };
        for (const auto& p : qAsConst(m_entries)) {
            prune(p->minusM2);
            prune(p->near);
            prune(p->notHeld);
        }
    }

private:
    // A list's rings that lie inside another of its rings, one flag per ring.
    struct Buried {
        RingList rings;
        std::vector<quint64> hashes;
        std::vector<Box> boxes;
        std::vector<char> inner;
        std::vector<int> holder;  // per inner ring: the ring found to hold it
        quint64 lastUse = 0;
    };
    // Whether one ring lies inside another, for a pair long enough that asking costs more than finding.
    struct Inside {
        UsageTable::Ring inner;
        UsageTable::Ring outer;
        bool inside = false;
        quint64 lastUse = 0;
    };
    // Rings of at most this many vertices are read side by side; a longer one
    // is searched through an index of its sides, and its pairs are kept.
    static constexpr int kShortRing = 32;
    // Lists differing in more rings than this are not taken as an edit of each other.
    static constexpr size_t kFewChanged = 8;

    // detail::liesInside of inner (hash hi) and outer (hash ho, box outerBox).
    // A pair of long rings is kept, and index, outer's sides, made when first
    // needed.
    bool liesInside(const UsageTable::Ring& inner, quint64 hi, const UsageTable::Ring& outer, quint64 ho,
                    const Box& outerBox, std::unique_ptr<Geometria::EdgeIndex>& index)
    {
        if (outer.size() <= kShortRing && inner.size() <= kShortRing)
            return detail::liesInside(inner, outer, outerBox);
        const quint64 key = mix(hi, ho);
        for (auto it = m_inside.find(key); it != m_inside.end() && it.key() == key; ++it) {
            if (sameRing(it->inner, inner) && sameRing(it->outer, outer)) {
                it->lastUse = m_call;
                return it->inside;
            }
        }
        if (!index && outer.size() > kShortRing)
            index = std::make_unique<Geometria::EdgeIndex>(Geometria::Rings{outer});
        const bool is = detail::liesInside(inner, outer, outerBox, index.get());
        m_inside.insert(key, Inside{inner, outer, is, m_call});
        return is;
    }

    // Which of b's rings lie inside another of them. A kept list that differs
    // from b in a few rings at the same places (an edit) gives the answer for
    // every other ring but those it found held by a changed ring: one held by
    // a ring that did not change still is, and one that none held is now only
    // where a changed ring holds it. Only the changed rings and those are
    // asked again. In a nest, the changed ring's box holds half the others.
    void bury(Buried& b)
    {
        const RingList& rings = b.rings;
        const std::vector<quint64>& hashes = b.hashes;
        const int n = rings.size();
        std::vector<int> again;
        const Buried* was = nullptr;
        for (const auto& q : qAsConst(m_buried)) {
            if (q->rings.size() != n || q->boxes.empty())
                continue;
            again.clear();
            for (int i = 0; i < n && again.size() <= kFewChanged; ++i) {
                if (q->hashes[size_t(i)] != hashes[size_t(i)] || !sameRing(q->rings[i], rings[i]))
                    again.push_back(i);
            }
            if (again.size() <= kFewChanged) {
                was = q.get();
                break;
            }
        }
        // An unchanged ring keeps its box: measuring it again would read every
        // ring of the list from memory once more.
        if (was) {
            b.boxes = was->boxes;
            for (int i : again)
                b.boxes[size_t(i)] = Geometria::boxOf(rings[i]);
        } else {
            b.boxes.reserve(size_t(n));
            for (const UsageTable::Ring& ring : rings)
                b.boxes.push_back(Geometria::boxOf(ring));
        }
        const std::vector<Box>& boxes = b.boxes;
        std::vector<std::unique_ptr<Geometria::EdgeIndex>> indexes(static_cast<size_t>(n));
        const auto held = [&](int i, int j) {
            if (j == i || !boxes[size_t(j)].holds(boxes[size_t(i)]) ||
                !liesInside(rings[i], hashes[size_t(i)], rings[j], hashes[size_t(j)], boxes[size_t(j)],
                            indexes[size_t(j)]))
                return false;
            b.inner[size_t(i)] = 1;
            b.holder[size_t(i)] = j;
            return true;
        };
        b.inner.assign(size_t(n), 0);
        b.holder.assign(size_t(n), -1);
        const auto fromTree = [&](const std::vector<int>& asked) {
            const Geometria::BoxTree tree(boxes);
            for (int i : asked)
                tree.anyHolding(boxes[size_t(i)], [&](int j) { return held(i, j); });
        };
        if (!was) {
            std::vector<int> all(static_cast<size_t>(n));
            std::iota(all.begin(), all.end(), 0);
            fromTree(all);
            return;
        }
        const std::vector<int> changed = again;
        const auto isChanged = [&](int i) { return std::binary_search(changed.begin(), changed.end(), i); };
        for (int j = 0; j < n; ++j) {
            if (isChanged(j))
                continue;
            if (!was->inner[size_t(j)]) {
                for (int c : changed) {
                    if (held(j, c))
                        break;
                }
            } else if (!isChanged(was->holder[size_t(j)])) {
                b.inner[size_t(j)] = 1;
                b.holder[size_t(j)] = was->holder[size_t(j)];
            } else {
                again.push_back(j);
            }
        }
        // A few are asked of every box in turn; many, of a tree of the boxes.
        if (again.size() > kFewChanged * 8) {
            fromTree(again);
            return;
        }
        for (int i : again) {
            for (int j = 0; j < n; ++j) {
                if (held(i, j))
                    break;
            }
        }
    }

    // p's rings grouped into clusters, as Prepared::clusterRings gives them.
    // The window's edits move a vertex or two: a list kept from an earlier call
    // whose ring boxes are p's but for a few at the same places gives its
    // groups for the rest. A group of it that holds no changed ring and that no
    // changed ring's box reaches is a group of p as it was; only the others are
    // chained again, with the changed rings.
    //
    // One changed ring that still meets every ring it met (a vertex moved
    // outwards, or back within the ring's box) splits no group: its group takes
    // in the groups it now reaches, and nothing is chained again. On a cluster
    // of strips that every parcel reaches, chaining it again was most of an edit.
    std::vector<std::vector<int>> groups(Prepared& p) const
    {
        const int n = p.rings.size();
        for (const auto& q : m_entries) {
            if (q.get() == &p || !q->clustered || q->rings.size() != n)
                continue;
            std::vector<int> changed;
            for (int i = 0; i < n && changed.size() <= kFewChanged; ++i) {
                const Box& a = p.boxes[i];
                const Box& b = q->boxes[i];
                if (a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1)
                    changed.push_back(i);
            }
            if (changed.size() > kFewChanged)
                continue;
            p.before = q;
            if (changed.size() == 1) {
                std::vector<std::vector<int>> out = grown(p, *q, changed.front());
                if (!out.empty())
                    return out;
            }
            std::vector<char> again(q->clusters.size(), 0);
            for (int i : changed)
                again[size_t(q->clusterOf[size_t(i)])] = 1;
            for (size_t k = 0; k < q->clusters.size(); ++k) {
                for (int i : changed)
                    again[k] = again[k] || q->clusters[k]->box.meets(p.boxes[i]);
            }
            std::vector<std::vector<int>> out(q->clusters.size());
            std::vector<int> rest;
            std::vector<Box> restBoxes;
            for (int i = 0; i < n; ++i) {
                const size_t k = size_t(q->clusterOf[size_t(i)]);
                if (again[k] || std::binary_search(changed.begin(), changed.end(), i)) {
                    rest.push_back(i);
                    restBoxes.push_back(p.boxes[i]);
                } else {
                    out[k].push_back(i);
                }
            }
            out.erase(std::remove_if(out.begin(), out.end(), [](const std::vector<int>& g) { return g.empty(); }),
                      out.end());
            for (std::vector<int>& g : Geometria::BoxTree::chains(restBoxes)) {
                for (int& i : g)
                    i = rest[size_t(i)];
                out.push_back(std::move(g));
            }
            std::sort(out.begin(), out.end(),
                      [](const std::vector<int>& l, const std::vector<int>& r) { return l.front() < r.front(); });
            return out;
        }
        return p.clusterRings();
    }

    // q's groups, its ring `ring` changed in p; none when the ring no longer
    // meets one it met, which may split its group.
    static std::vector<std::vector<int>> grown(const Prepared& p, const Prepared& q, int ring)
    {
        const Box& was = q.boxes[ring];
        const Box& now = p.boxes[ring];
        std::vector<char> taken(q.clusters.size(), 0);
        taken[size_t(q.clusterOf[size_t(ring)])] = 1;
        for (int i = 0; i < p.boxes.size(); ++i) {
            const bool meetsNow = p.boxes[i].meets(now);
            if (i != ring && !meetsNow && p.boxes[i].meets(was))
                return {};
            if (meetsNow)
                taken[size_t(q.clusterOf[size_t(i)])] = 1;
        }
        // The groups are in the order of their first ring, so the one taking the
        // others in stands where the first of them stood.
        const size_t into = size_t(std::find(taken.begin(), taken.end(), 1) - taken.begin());
        std::vector<std::vector<int>> out(q.clusters.size());
        for (int i = 0; i < p.boxes.size(); ++i) {
            const size_t k = size_t(q.clusterOf[size_t(i)]);
            out[taken[k] ? into : k].push_back(i);
        }
        out.erase(std::remove_if(out.begin(), out.end(), [](const std::vector<int>& g) { return g.empty(); }),
                  out.end());
        return out;
    }

    // The cluster of the given rings of p, found again by their data or made:
    // through the given clusters that hold those rings, when there are any.
    std::shared_ptr<Cluster> cluster(const Prepared& p, const std::vector<int>& group,
                                     std::vector<std::shared_ptr<Cluster>> from)
    {
        // After an edit nearly every cluster is found again: copied only when made.
        std::vector<quint64> hashes;
        hashes.reserve(group.size());
        for (int i : group)
            hashes.push_back(p.ringHashes[size_t(i)]);
        const quint64 h = combined(hashes);
        for (auto it = m_clusters.find(h); it != m_clusters.end() && it.key() == h; ++it) {
            const RingList& kept = it.value()->rings;
            bool same = kept.size() == qsizetype(group.size());
            for (size_t k = 0; same && k < group.size(); ++k)
                same = sameRing(kept[qsizetype(k)], p.rings[group[k]]);
            if (same)
                return it.value();
        }
        RingList rings;
        rings.reserve(qsizetype(group.size()));
        for (int i : group)
            rings.append(p.rings[i]);
        auto c = std::make_shared<Cluster>();
        c->serial = ++m_serial;
        c->rings = std::move(rings);
        c->ringHashes = std::move(hashes);
        for (int i : group)
            c->box.add(p.boxes[i]);
        if (from.empty()) {
            c->set = RingSet(c->rings);
            ++counts.sets;
            counts.rings += c->rings.size();
        } else {
            std::vector<const RingSet*> sets;
            for (const auto& f : from)
                f->addSetsTo(sets, c->fromOwners);
            c->from = std::move(from);
            c->fromSets = std::make_unique<detail::RingSetParts>(std::move(sets));
        }
        m_clusters.insert(h, c);
        m_keptRings += c->rings.size();
        return c;
    }

    void touch(Prepared& p)
    {
        p.lastUse = m_call;
        for (const auto& c : p.clusters)
            c->lastUse = m_call;
    }

    QMultiHash<quint64, std::shared_ptr<Buried>> m_buried;  // by the list's hash
    QMultiHash<quint64, Inside> m_inside;                  // by the pair's hashes, inner first
    // Held by the measures that read them; found again while one does.
    QMultiHash<quint64, std::weak_ptr<const Band>> m_bands;
    QMultiHash<quint64, std::shared_ptr<Prepared>> m_entries;
    QMultiHash<quint64, std::shared_ptr<Cluster>> m_clusters;
    quint64 m_call = 0;
    quint64 m_serial = 0;
    qsizetype m_droppedRings = 0;  // in the clusters dropped since the last sweep
    qsizetype m_keptRings = 0;     // in the clusters kept
};

}  // namespace detail

Cache::Cache()
    : m_store(std::make_unique<detail::CacheStore>())
{
}

Cache::~Cache() = default;

Cache::Counts Cache::counts() const
{
    return m_store->counts;
}

namespace {

using Store = detail::CacheStore;

// A prepared list as one computation uses it.
struct Measured {
    Store& store;
    std::shared_ptr<Prepared> prepared;
    const RingList& rings;
    const QVector<Box>& boxes;
    const Box& box;
    double outsideRM2 = -1;  // area outside the protected set R, once asked
    bool manyInside = false;  // as Store::Hashed: worth asking of a join it is in
    // A list joined from others is subtracted as the union of their clusters,
    // so it needs none of its own.
    std::vector<Measured*> joinedFrom;

    Measured(Store& s, RingList r, std::vector<quint64> ringHashes = {})
        : store(s), prepared(s.get(std::move(r), std::move(ringHashes))), rings(prepared->rings),
          boxes(prepared->boxes), box(prepared->box)
    {
    }
    Measured(Store& s, Store::Hashed h) : Measured(s, std::move(h.rings), std::move(h.hashes))
    {
        manyInside = h.manyInside;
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
        return store.clusters(*prepared, from);
    }
    const std::vector<std::shared_ptr<Cluster>>& partClusters()
    {
        if (prepared->parts)
            return prepared->partClusters;
        if (joinedFrom.empty()) {
            store.parts(*prepared, clusters());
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
            store.parts(*prepared, from);
        }
        return prepared->partClusters;
    }
    // The clusters whose boxes meet `box`, ascending.
    std::vector<int> clustersMeeting(const Box& box)
    {
        const auto& all = clusters();
        if (!prepared->clusterTree) {
            std::vector<Box> boxes;
            boxes.reserve(all.size());
            for (const auto& c : all)
                boxes.push_back(c->box);
            prepared->clusterTree = std::make_unique<Geometria::BoxTree>(boxes);
        }
        std::vector<int> out;
        prepared->clusterTree->meeting(box, out);
        std::sort(out.begin(), out.end());
        return out;
    }
    double area()
    {
        if (prepared->areaM2 < 0) {
            double a = 0;
            for (const auto& c : clusters())
                a += store.area(*c);
            prepared->areaM2 = a;
        }
        return prepared->areaM2;
    }
};

// The lists' rings, list after list, subtracted as the union of their
// clusters; where an eighth of them or more lie inside another ring of the
// join, those are left out and the join is a list of its own. Nested parcels
// of alternate layers lie each in the next one out, of another layer; a few
// rings left out of a comb of strips would cost it the clusters of its lists.
// Only a join of a list that lost a sixteenth of its rings so is asked: on
// spread parcels the search would find next to nothing.
std::unique_ptr<Measured> joined(std::vector<Measured*> lists)
{
    Q_ASSERT(!lists.empty());
    std::vector<const RingList*> rings;
    std::vector<quint64> hashes;
    rings.reserve(lists.size());
    for (const Measured* m : lists) {
        rings.push_back(&m->rings);
        hashes.insert(hashes.end(), m->prepared->ringHashes.begin(), m->prepared->ringHashes.end());
    }
    Store& store = lists.front()->store;
    const RingList all = detail::join(rings);
    if (std::any_of(lists.begin(), lists.end(), [](const Measured* m) { return m->manyInside; })) {
        Store::Hashed kept = store.withoutInner(all, hashes);
        if (size_t(kept.rings.size()) * 8 <= size_t(all.size()) * 7)
            return std::make_unique<Measured>(store, std::move(kept));
    }
    auto out = std::make_unique<Measured>(store, all, std::move(hashes));
    out->joinedFrom = std::move(lists);
    return out;
}

// More clusters of B than this in the box of one cluster of A, and A is measured through them.
constexpr size_t kSpanned = 8;

// The part of A's cluster c outside B. Measured through B's clusters, its
// part inside each goes to `inside`; `earlier` holds those parts as taken
// against the list B took its clusters over from (its numbers there, through
// `numberBefore` unless that is B itself), kept for the clusters of B found again.
double clusterMinus(Measured& a, const std::shared_ptr<Cluster>& cluster, Measured& b,
                    std::vector<std::pair<int, double>>& inside, const std::vector<std::pair<int, double>>* earlier,
                    const std::vector<int>* numberBefore)
{
    Cluster& c = *cluster;
    if (!c.box.meets(b.box))
        return a.store.area(c);
    // A cluster that spans many of B's (a perimeter over all the parcels)
    // is measured through them: B's clusters share no area, so its part
    // inside B is the sum of its parts inside each, and each is the small
    // scan of that cluster less c. One scan of c against all of B would
    // cross every side of B at once, and would be taken again whenever
    // anything in B moved.
    const std::vector<int> spanned = b.clustersMeeting(c.box);
    if (spanned.size() > kSpanned) {
        const auto& clustersOfB = b.clusters();
        double sum = 0;
        inside.reserve(spanned.size());
        for (int k : spanned) {
            // A part of two clusters found again is the one taken then.
            const int there = !earlier ? -1 : numberBefore ? (*numberBefore)[size_t(k)] : k;
            const auto kept = there < 0 ? std::vector<std::pair<int, double>>::const_iterator()
                                        : std::lower_bound(earlier->begin(), earlier->end(), there,
                                                           [](const std::pair<int, double>& e, int n) { return e.first < n; });
            double part;
            if (there >= 0 && kept != earlier->end() && kept->first == there) {
                part = kept->second;
            } else {
                // The common part is scanned from the smaller side: a cluster of B
                // larger than c (strips chained by the parcels they touch) would
                // otherwise be swept whole once for every such c that reaches it,
                // where c less the few rings of it near c costs what c does.
                const std::shared_ptr<Cluster>& d = clustersOfB[size_t(k)];
                part = d->rings.size() > c.rings.size() ? a.store.area(c) - a.store.outside(c, d)
                                                        : a.store.area(*d) - a.store.outside(*d, cluster);
            }
            inside.emplace_back(k, part);
            sum += part;
        }
        return std::max(0.0, a.store.area(c) - sum);
    }
    b.partClusters();
    return a.store.outside(c, *b.prepared);
}

// Where B differs from `was`, the list it took its clusters over from: the
// boxes of the clusters one of them holds and the other does not, as clusters
// and as the parts B is subtracted through, and of the parts that come in
// another order (the order in which a scan reads them). A term of A less
// `was` is one of A less B for a cluster of A away from these boxes, as it
// reads the same rings of the same clusters in the same order.
std::vector<Box> changedSince(Measured& b, const Prepared& was)
{
    std::vector<Box> out;
    const Prepared& now = *b.prepared;
    std::vector<char> found(was.clusters.size(), 0);
    for (size_t k = 0; k < now.clusters.size(); ++k) {
        const int there = now.clusterBefore[k];
        if (there < 0)
            out.push_back(now.clusters[k]->box);
        else
            found[size_t(there)] = 1;
    }
    for (size_t k = 0; k < was.clusters.size(); ++k) {
        if (!found[k])
            out.push_back(was.clusters[k]->box);
    }
    if (!was.parts)
        return out;
    const auto& parts = b.partClusters();
    // A list subtracted through its own clusters has them in order already.
    if (parts == now.clusters && was.partClusters == was.clusters)
        return out;
    QHash<const Cluster*, int> at;
    at.reserve(qsizetype(was.partClusters.size()));
    for (size_t k = 0; k < was.partClusters.size(); ++k)
        at.insert(was.partClusters[k].get(), int(k));
    int last = -1;
    for (const auto& c : parts) {
        const auto it = at.find(c.get());
        if (it == at.end() || it.value() < last) {
            out.push_back(c->box);
        } else {
            last = it.value();
            it.value() = -1 - it.value();  // seen
        }
    }
    for (auto it = at.cbegin(); it != at.cend(); ++it) {
        if (it.value() >= 0)
            out.push_back(it.key()->box);
    }
    return out;
}

// area(A minus B) in square metres, A's rings all measured.
//
// After an edit A or B (or both) is a list that took its clusters over from a
// kept one, and a figure of those kept lists gives the terms of the clusters
// of A that the edit does not reach: the rest of A is not looked up cluster
// by cluster, which on a drawing of spread parcels was most of an edit.
double scannedMinus(Measured& a, Measured& b)
{
    const quint64 serial = b.prepared->serial;
    const auto kept = a.prepared->minusM2.constFind(serial);
    if (kept != a.prepared->minusM2.constEnd())
        return kept.value().m2;
    const auto& clusters = a.clusters();
    b.clusters();  // which tells what B took over
    const std::shared_ptr<Prepared> aWas = a.prepared->before.lock();
    const std::shared_ptr<Prepared> bWas = b.prepared->before.lock();
    const Prepared::Minus* earlier = nullptr;
    const Prepared* from = nullptr;  // the list of A that `earlier` is a figure of
    const Prepared* bFrom = nullptr;
    for (const Prepared* x : {a.prepared.get(), aWas.get()}) {
        for (const Prepared* y : {b.prepared.get(), bWas.get()}) {
            if (earlier || !x || !y || (x == a.prepared.get() && y == b.prepared.get()))
                continue;
            const auto it = x->minusM2.constFind(y->serial);
            if (it != x->minusM2.constEnd() && it.value().terms.size() == x->clusters.size()) {
                earlier = &it.value();
                from = x;
                bFrom = y;
            }
        }
    }
    const Geometria::BoxTree changed(earlier && bFrom != b.prepared.get() ? changedSince(b, *bFrom) : std::vector<Box>());
    Prepared::Minus made;
    made.terms.reserve(clusters.size());
    const std::vector<int>* numberBefore = bFrom == b.prepared.get() ? nullptr : &b.prepared->clusterBefore;
    for (size_t k = 0; k < clusters.size(); ++k) {
        const Cluster& c = *clusters[k];
        const int there = !earlier ? -1 : from == a.prepared.get() ? int(k) : a.prepared->clusterBefore[k];
        const std::vector<std::pair<int, double>>* parts = nullptr;
        if (there >= 0) {
            const auto it = earlier->inside.constFind(there);
            parts = it == earlier->inside.constEnd() ? nullptr : &it.value();
        }
        // Parts inside B's clusters are kept by their numbers in B.
        if (there >= 0 && !changed.meetsAny(c.box) && !changed.meetsAny(c.scanBox()) && !(parts && numberBefore)) {
            made.terms.push_back(earlier->terms[size_t(there)]);
            if (parts)
                made.inside.insert(int(k), *parts);
        } else {
            std::vector<std::pair<int, double>> inside;
            made.terms.push_back(clusterMinus(a, clusters[k], b, inside, parts, numberBefore));
            if (!inside.empty())
                made.inside.insert(int(k), std::move(inside));
        }
        made.m2 += made.terms.back();
    }
    const double total = made.m2;
    a.prepared->minusM2.insert(serial, std::move(made));
    return total;
}

Measured* narrowed(Measured& m, const QVector<int>& picked, std::unique_ptr<Measured>& local);

// area(A minus B) in square metres; a B that cannot reach A changes nothing.
// Where an eighth of A's rings or more lie each inside a ring of B, A is
// measured without them: nested parcels of one layer lie in the next one
// out, of another, and their crossings with the rest of B are never scanned.
// Only where A or B lost a sixteenth of its rings as inside others of its
// list is that asked: on spread parcels it finds next to nothing, and an
// edit would ask it again of the whole list.
double minus(Measured& a, Measured& b)
{
    if (a.empty())
        return 0.0;
    if (b.empty() || !a.box.meets(b.box))
        return a.area();
    if ((!a.manyInside && !b.manyInside) || a.prepared->minusM2.contains(b.prepared->serial))
        return scannedMinus(a, b);
    const QVector<int>& rest = a.store.notHeld(*a.prepared, *b.prepared);
    if (size_t(rest.size()) * 8 > size_t(a.rings.size()) * 7)
        return scannedMinus(a, b);
    if (rest.isEmpty())
        return 0.0;
    std::unique_ptr<Measured> local;
    return scannedMinus(*narrowed(a, rest, local), b);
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
QVector<int> meeting(const QVector<Box>& of, const Geometria::BoxTree& against)
{
    QVector<int> out;
    for (int i = 0; i < of.size(); ++i) {
        if (against.meetsAny(of[i]))
            out.append(i);
    }
    return out;
}

// The set itself when every ring is picked, else a set of the picked rings kept in `local`.
Measured* narrowed(Measured& m, const QVector<int>& picked, std::unique_ptr<Measured>& local)
{
    if (picked.size() == m.rings.size())
        return &m;
    RingList rings;
    std::vector<quint64> hashes;
    rings.reserve(picked.size());
    hashes.reserve(size_t(picked.size()));
    for (int i : picked) {
        rings.append(m.rings[i]);
        hashes.push_back(m.prepared->ringHashes[size_t(i)]);
    }
    local = std::make_unique<Measured>(m.store, std::move(rings), std::move(hashes));
    local->manyInside = m.manyInside;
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

// One computation of the table: the ring sets the rules name, the rows in
// their order and the figures that later rows take from earlier ones.
class Table {
public:
    Table(const UsageTable::Input& input, const Config& config, Store& store)
        : m_input(input), m_config(config), m_store(store), m_byLayer(input), P(store, take({config.perimeterLayer})),
          VN(store, take({config.vnLayer})), RL(store, config.includeRl ? take({config.rlLayer}) : Store::Hashed()),
          APP(store, config.includeApp ? take(config.appLayers) : Store::Hashed())
    {
    }

    Result compute()
    {
        res.drawingHa = ha(P.area());
        res.realHa = m_config.realHa;
        res.baseHa = m_config.realHa > 0 ? m_config.realHa : res.drawingHa;
        res.diffHa = m_config.realHa > 0 ? res.drawingHa - m_config.realHa : 0.0;
        m_base = res.baseHa;

        splitApp();
        protectedSet();
        reserveSection();
        appSection();
        otherSection();
        grandTotal();
        overlapStep();
        if (!P.empty()) {
            std::vector<Measured*> covered = {&RL, W, &VN};
            for (const auto& f : m_features)
                covered.push_back(f.get());
            res.remainingHa = ha(minus(P, *joined(std::move(covered))));
        }
        res.openPolylines = m_open;
        res.unmeasurablePolylines = m_unmeasurable;
        return res;
    }

private:
    const UsageTable::Input& m_input;
    const Config& m_config;
    Store& m_store;
    Result res;
    double m_base = 0;
    int m_open = 0;
    int m_unmeasurable = 0;
    const PolylinesByLayer m_byLayer;

    Measured P;
    Measured VN;
    Measured RL;
    Measured APP;
    std::unique_ptr<Measured> m_withVeg, m_withoutVeg, m_joinedApp, m_joinedR;
    Measured* W = nullptr;  // the working APP set
    Measured* R = nullptr;  // the protected set RL + W
    std::vector<std::unique_ptr<Measured>> m_features;  // one per "Outras Feições" row

    double T = 0, C = 0, S = 0;  // APP total, with and without vegetation
    double I = 0;                // native vegetation inside APP
    double Y = 0, Z = 0, N = 0;  // reserve, APP inside it, vegetation outside both
    double U = 0;                // APP total as the grand total counts it
    double m_sigma = 0;          // the "Outras Feições" sum

    // A layer's union as its measures read it: its rings less those another of them holds.
    Store::Hashed take(const QStringList& layers)
    {
        std::vector<quint64> hashes;
        RingList taken = rings(m_input, layers, &m_open, &m_unmeasurable, &m_byLayer,
                               [&hashes](const UsageTable::Ring& ring) { hashes.push_back(hashOf(ring)); });
        return m_store.withoutInner(std::move(taken), std::move(hashes));
    }
    std::unique_ptr<Measured> takeNew(const QStringList& layers)
    {
        return std::make_unique<Measured>(m_store, take(layers));
    }

    int addLine(int kind, const QString& section, const QString& label, const QString& key, double value,
                bool automatic, const QStringList& layers)
    {
        Line line;
        line.kind = kind;
        line.label = label;
        line.key = key;
        line.section = section;
        line.automatic = automatic;
        line.layers = layers;
        if (value >= 0) {
            if (kind == 1) {
                const auto it = m_config.overrides.constFind(key);
                if (it != m_config.overrides.constEnd()) {
                    value = it.value();
                    line.overridden = true;
                }
            }
            line.areaHa = value;
            line.percent = m_base > 0 ? value / m_base * 100.0 : 0.0;
        }
        res.lines.append(line);
        return res.lines.size() - 1;
    }

    // The part of m outside R, kept for the rows and the overlaps that ask again.
    double outsideR(Measured& m)
    {
        if (m.outsideRM2 < 0)
            m.outsideRM2 = minus(m, *R);
        return m.outsideRM2;
    }

    // APP split into the part with native vegetation and the part to restore.
    // The working APP set W is APP itself unless APP is given by its two parts.
    void splitApp()
    {
        if (m_config.includeApp) {
            if (m_config.appAutoSplit) {
                T = ha(APP.area());
                S = APP.empty() ? 0.0 : VN.empty() ? ha(APP.area()) : ha(minus(APP, VN));
                C = std::max(0.0, T - S);
            } else {
                m_withVeg = takeNew(m_config.appVegLayers);
                m_withoutVeg = takeNew(m_config.appNoVegLayers);
                C = ha(m_withVeg->area());
                S = ha(m_withoutVeg->area());
                if (APP.empty()) {
                    T = C + S;
                    m_joinedApp = joined({m_withVeg.get(), m_withoutVeg.get()});
                } else {
                    T = ha(APP.area());
                    if (m_withVeg->empty() && !m_withoutVeg->empty())
                        C = std::max(0.0, T - S);
                    else if (m_withoutVeg->empty() && !m_withVeg->empty())
                        S = std::max(0.0, T - C);
                }
            }
        }
        W = m_joinedApp ? m_joinedApp.get() : &APP;
    }

    // Protected set R = RL + W: what the other features are counted outside of.
    void protectedSet()
    {
        if (!RL.empty() && !W->empty())
            m_joinedR = joined({&RL, W});
        R = m_joinedR ? m_joinedR.get() : RL.empty() ? W : &RL;
        // With no reserve drawn R is W, and the vegetation outside it is measured once.
        const double vnOutsideW = VN.empty() ? 0.0 : RL.empty() ? outsideR(VN) : minus(VN, *W);
        I = VN.empty() || W->empty() ? 0.0 : std::max(0.0, ha(VN.area() - vnOutsideW));
    }

    void reserveSection()
    {
        const QString rlSection = QStringLiteral("Reserva Legal");
        if (m_config.includeRl) {
            const double Q = m_base * m_config.rlPercent / 100.0;
            const QString pct = br().toString(m_config.rlPercent, 'f', 0);
            addLine(0, rlSection, rlSection, QString(), -1, false, {});
            if (RL.empty()) {
                res.rlByRule = true;
                const double V = ha(VN.area());
                const double A = m_config.discountAppVeg ? std::max(0.0, V - I) : V;
                const int row =
                    addLine(1, rlSection, QStringLiteral("Reserva Legal (%1% — Lei nº 12.651/2012)").arg(pct),
                            QStringLiteral("rl.regra"), (Q > 0 && Q <= A) ? Q : A, true, {m_config.vnLayer});
                if (m_config.discountAppVeg && I > 0)
                    addLine(2, rlSection,
                            QStringLiteral("⚠ VN em APP excluída da RL: %1 ha | VN efetiva usada: %2 ha")
                                .arg(fmtHa(I), fmtHa(A)),
                            QString(), -1, false, {});
                if (Q > A + 1e-9)
                    addLine(3, rlSection, QStringLiteral("⚠ Déficit de Reserva Legal (vegetação insuficiente)"),
                            QString(), Q - A, false, {});
                Y = res.lines[row].areaHa;
                N = std::max(0.0, V - I - Y);
                // Without the discount the reserve may be taken from vegetation inside
                // APP; what it cannot find outside APP lies inside it and must not be
                // counted again with the APP total.
                if (!m_config.discountAppVeg)
                    Z = std::min(I, std::max(0.0, Y - (V - I)));
            } else {
                const int row = addLine(1, rlSection, QStringLiteral("Reserva Legal desenhada"),
                                        QStringLiteral("rl.desenhada"), ha(RL.area()), false, {m_config.rlLayer});
                Y = res.lines[row].areaHa;
                const int req =
                    addLine(1, rlSection, QStringLiteral("Reserva Legal exigida (%1% — Lei 12.651/2012)").arg(pct),
                            QString(), Q, true, {});
                // The requirement follows from the law, never from a typed value.
                res.lines[req].areaHa = Q;
                res.lines[req].percent = m_base > 0 ? Q / m_base * 100.0 : 0.0;
                res.lines[req].overridden = false;
                if (Q > Y + 1e-9)
                    addLine(3, rlSection, QStringLiteral("⚠ Déficit de Reserva Legal"), QString(), Q - Y, false, {});
                else if (Y > Q + 1e-4)
                    addLine(4, rlSection, QStringLiteral("Excedente de Reserva Legal"), QString(), Y - Q, false, {});
                Z = ha(inter(RL, *W));
            }
            if (Z > 1e-4)
                addLine(2, rlSection,
                        QStringLiteral("ℹ APP dentro da Reserva Legal: %1 ha (contada uma vez no total)").arg(fmtHa(Z)),
                        QString(), -1, false, {});
        }
        if (!m_config.includeRl || !RL.empty())
            N = VN.empty() ? 0.0 : ha(outsideR(VN));
    }

    void appSection()
    {
        if (!m_config.includeApp)
            return;
        const QString appSection = QStringLiteral("APP");
        addLine(0, appSection, appSection, QString(), -1, false, {});
        const bool autoSplit = m_config.appAutoSplit;
        const int com = addLine(1, appSection, QStringLiteral("APP com Vegetação"), QStringLiteral("app.com"), C,
                                autoSplit, autoSplit ? m_config.appLayers : m_config.appVegLayers);
        const int sem = addLine(1, appSection, QStringLiteral("APP sem Vegetação (a recompor)"),
                                QStringLiteral("app.sem"), S, autoSplit,
                                autoSplit ? m_config.appLayers : m_config.appNoVegLayers);
        const int total = addLine(1, appSection, QStringLiteral("APP Total"), QStringLiteral("app.total"), T, false,
                                  m_config.appLayers);
        Line& t = res.lines[total];
        if (t.overridden) {
            U = t.areaHa;
        } else {
            const double s = res.lines[com].areaHa + res.lines[sem].areaHa;
            if (std::abs(s - T) > 1e-6 && (m_config.overrides.contains(QStringLiteral("app.com")) ||
                                           m_config.overrides.contains(QStringLiteral("app.sem")))) {
                t.areaHa = s;
                t.percent = m_base > 0 ? s / m_base * 100.0 : 0.0;
                U = s;
            } else {
                U = t.areaHa;
            }
        }
    }

    void otherSection()
    {
        const QString outSection = QStringLiteral("Outras Feições");
        addLine(0, outSection, outSection, QString(), -1, false, {});
        if (!VN.empty()) {
            const int row = addLine(1, outSection, QStringLiteral("Vegetação Nativa (fora da RL e da APP)"),
                                    QStringLiteral("out.vn"), N, true, {m_config.vnLayer});
            m_sigma = res.lines[row].areaHa;
        }
        m_features.reserve(size_t(m_config.others.size()));
        for (const OtherRow& other : m_config.others) {
            m_features.push_back(takeNew(other.layers));
            Measured& f = *m_features.back();
            const int row = addLine(1, outSection, other.name, QStringLiteral("out.") + UsageTable::normalize(other.name),
                                    f.empty() ? 0.0 : ha(outsideR(f)), false, other.layers);
            m_sigma += res.lines[row].areaHa;
        }
        addLine(5, outSection, QStringLiteral("Total Outras Feições"), QString(), m_sigma, false, {});
    }

    void grandTotal()
    {
        if (m_config.includeRl && m_config.includeApp)
            res.classifiedHa = m_sigma + Y + U - Z;
        else if (m_config.includeRl)
            res.classifiedHa = m_sigma + Y;
        else if (m_config.includeApp)
            res.classifiedHa = m_sigma + U;
        else
            res.classifiedHa = m_sigma;
        addLine(6, QString(),
                QStringLiteral("Total classificado (%1Outras Feições)")
                    .arg(QString(m_config.includeRl ? QStringLiteral("Reserva Legal + ") : QString()) +
                         (m_config.includeApp ? QStringLiteral("APP + ") : QString())),
                QString(), res.classifiedHa, false, {});
        res.residualHa = res.baseHa - res.classifiedHa;
    }

    // The part of m's area shared with r, through the kept figure when r is R itself.
    double inR(Measured& m, Measured& r) { return &r == R ? std::max(0.0, m.area() - outsideR(m)) : inter(m, r); }

    // Overlap of two features outside Reserva Legal and APP, in hectares.
    double overlapOutsideR(Measured& ki, Measured& kj)
    {
        double x = ha(ki.area() - minus(ki, kj));
        if (x <= 0 || R->empty())
            return x;
        // a + b - c is the part common to both features and R; it lies in the
        // rings of each feature that can reach the other.
        auto near = ki.prepared->near.find(kj.prepared->serial);
        if (near == ki.prepared->near.end()) {
            Prepared::Near made;
            made.mine = meeting(ki.boxes, kj.prepared->boxTree());
            const QVector<Box> boxesI = boxesOf(ki, made.mine);
            made.tree = Geometria::BoxTree(std::vector<Box>(boxesI.begin(), boxesI.end()));
            made.theirs = meeting(kj.boxes, made.tree);
            near = ki.prepared->near.insert(kj.prepared->serial, std::move(made));
        }
        const QVector<int> pickR = meeting(R->boxes, near->tree);
        if (pickR.isEmpty())
            return x;
        std::unique_ptr<Measured> localI, localJ, localR;
        Measured& mi = *narrowed(ki, near->mine, localI);
        Measured& mj = *narrowed(kj, near->theirs, localJ);
        Measured& mr = *narrowed(*R, pickR, localR);
        const double a = inR(mi, mr);
        const double b = inR(mj, mr);
        if (a > 0 && b > 0)
            x = std::max(0.0, x - ha(a + b - inter(*joined({&mi, &mj}), mr)));
        return x;
    }

    // Overlaps between features, outside Reserva Legal and APP.
    void overlapStep()
    {
        struct Candidate {
            QString name;
            QStringList layers;
            Measured* set;
        };
        QVector<Candidate> candidates;
        if (!VN.empty())
            candidates.append(Candidate{QStringLiteral("Vegetação Nativa"), {m_config.vnLayer}, &VN});
        for (int i = 0; i < m_config.others.size(); ++i) {
            if (!m_features[size_t(i)]->empty())
                candidates.append(
                    Candidate{m_config.others[i].name, m_config.others[i].layers, m_features[size_t(i)].get()});
        }
        for (int i = 0; i < candidates.size(); ++i) {
            for (int j = i + 1; j < candidates.size(); ++j) {
                const double x = overlapOutsideR(*candidates[i].set, *candidates[j].set);
                if (x > 1e-4)
                    res.overlaps.append(Overlap{candidates[i].name, candidates[j].name, candidates[i].layers,
                                                candidates[j].layers, x});
            }
        }
    }
};

}  // namespace

Result compute(const UsageTable::Input& input, const Config& config, Cache* cache)
{
    std::unique_ptr<Cache> local;
    if (!cache) {
        local = std::make_unique<Cache>();
        cache = local.get();
    }
    detail::CacheStore& store = *cache->m_store;
    store.beginCall();
    Result res = Table(input, config, store).compute();
    store.endCall();
    return res;
}

}  // namespace LandTable
