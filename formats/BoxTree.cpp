// A packed tree rather than a grid or a sort along one axis: the boxes it serves come clustered in
// a corner, as long thin strips across everything, or nested, and a search must still cost the
// logarithm plus what it finds.
#include "BoxTree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Geometria {

namespace {

constexpr size_t kFan = 8;
// Every level of a tree of 2^63 boxes, with kFan entries waiting on each.
constexpr size_t kStack = 24 * kFan;

// Where (x, y) comes along a Hilbert curve through a grid of 2^32 by 2^32 cells.
uint64_t hilbert(uint32_t x, uint32_t y)
{
    uint64_t d = 0;
    for (uint32_t s = uint32_t(1) << 31; s > 0; s >>= 1) {
        const uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += uint64_t(s) * s * ((3 * rx) ^ ry);
        // Turned into the quadrant's own orientation; the bits above s no longer count.
        if (ry == 0) {
            if (rx == 1) {
                x = ~x;
                y = ~y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

// The rank of each box's value among the distinct values of all of them, by box number.
template <class Value>
std::vector<uint32_t> ranks(const std::vector<int>& numbers, size_t count, Value value)
{
    std::vector<std::pair<double, int>> sorted;
    sorted.reserve(numbers.size());
    for (int i : numbers)
        sorted.emplace_back(value(i), i);
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> rank(count, 0);
    uint32_t r = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (k > 0 && sorted[k - 1].first < sorted[k].first)
            ++r;
        rank[size_t(sorted[k].second)] = r;
    }
    return rank;
}

}  // namespace

BoxTree::BoxTree(const std::vector<Box>& boxes)
{
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].isEmpty())
            m_order.push_back(int(i));
    }
    if (m_order.empty())
        return;
    // Along a Hilbert curve through the centres' ranks: consecutive boxes lie near each other
    // whatever the layout, and ranks, unlike a grid over the boxes' extent, tell apart a cluster
    // of a thousand boxes within a millimetre from one box a thousand kilometres off. Slices by
    // one axis, sorted along the other, put the long sides of a comb's level fingers (all of one
    // centre in x) into every slice, and a point's search walked them all.
    // A box reaching to infinity has no centre; it takes 0, so that the sort stays an order.
    const auto middle = [](double lo, double hi) {
        const double m = lo / 2 + hi / 2;
        return std::isnan(m) ? 0.0 : m;
    };
    const std::vector<uint32_t> rx
        = ranks(m_order, boxes.size(), [&](int i) { return middle(boxes[size_t(i)].x0, boxes[size_t(i)].x1); });
    const std::vector<uint32_t> ry
        = ranks(m_order, boxes.size(), [&](int i) { return middle(boxes[size_t(i)].y0, boxes[size_t(i)].y1); });
    std::vector<std::pair<uint64_t, int>> keyed;
    keyed.reserve(m_order.size());
    for (int i : m_order)
        keyed.emplace_back(hilbert(rx[size_t(i)], ry[size_t(i)]), i);
    std::sort(keyed.begin(), keyed.end());
    const size_t n = m_order.size();
    for (size_t k = 0; k < n; ++k)
        m_order[k] = keyed[k].second;
    m_boxes.reserve(n);
    for (int i : m_order)
        m_boxes.push_back(boxes[size_t(i)]);
    std::vector<Node> level;
    for (size_t e = 0; e < n; e += kFan) {
        Node node{Box(), int(e), int(std::min(kFan, n - e))};
        for (size_t k = e; k < e + size_t(node.count); ++k)
            node.box.add(m_boxes[k]);
        level.push_back(node);
    }
    m_levels.push_back(std::move(level));
    while (m_levels.back().size() > 1) {
        const std::vector<Node>& below = m_levels.back();
        std::vector<Node> up;
        for (size_t c = 0; c < below.size(); c += kFan) {
            Node node{Box(), int(c), int(std::min(kFan, below.size() - c))};
            for (size_t k = c; k < c + size_t(node.count); ++k)
                node.box.add(below[k].box);
            up.push_back(node);
        }
        m_levels.push_back(std::move(up));
    }
}

template <class Reaches, class Found>
bool BoxTree::search(const Box& box, Reaches&& reaches, Found&& found) const
{
    if (m_levels.empty() || box.isEmpty())
        return false;
    // Depth-first: at most kFan - 1 siblings wait on each level, so a small
    // array holds the path, and a search allocates nothing.
    // Only nodes that reach are stacked: a search turns away most children it looks at.
    std::pair<size_t, int> stack[kStack];
    size_t top = 0;
    if (reaches(m_levels.back().front().box))
        stack[top++] = {m_levels.size() - 1, 0};
    while (top > 0) {
        const auto [level, index] = stack[--top];
        const Node& node = m_levels[level][size_t(index)];
        if (level == 0) {
            for (int e = node.first; e < node.first + node.count; ++e) {
                if (reaches(m_boxes[size_t(e)]) && found(m_order[size_t(e)]))
                    return true;
            }
        } else {
            const std::vector<Node>& below = m_levels[level - 1];
            for (int c = node.first; c < node.first + node.count; ++c) {
                if (reaches(below[size_t(c)].box))
                    stack[top++] = {level - 1, c};
            }
        }
    }
    return false;
}

void BoxTree::meeting(const Box& box, std::vector<int>& out) const
{
    search(box, [&box](const Box& b) { return b.meets(box); }, [&out](int number) {
        out.push_back(number);
        return false;
    });
}

bool BoxTree::meetsAny(const Box& box) const
{
    return search(box, [&box](const Box& b) { return b.meets(box); }, [](int) { return true; });
}

bool BoxTree::anyHolding(const Box& box, const std::function<bool(int)>& test) const
{
    return search(box, [&box](const Box& b) { return b.holds(box); }, test);
}

int BoxTree::take(const Box& box, std::vector<int>& taken, std::vector<std::vector<int>>& alive,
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

std::vector<std::vector<int>> BoxTree::chains(const std::vector<Box>& boxes)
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

}  // namespace Geometria
