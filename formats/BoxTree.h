#pragma once
// The one box index of the module: the land-use table's rings and clusters, the groups of a union.
#include "Geometria.h"

#include <functional>
#include <vector>

namespace Geometria {

// Boxes found by the boxes they meet, packed once into a tree of boxes of at
// most eight children each, in the order of their centres along a Hilbert
// curve: a search costs the logarithm of the count plus what it finds, however
// the boxes are laid out.
class BoxTree {
public:
    BoxTree() = default;
    // Empty boxes meet nothing and are left out.
    explicit BoxTree(const std::vector<Box>& boxes);
    // The numbers of the boxes that meet `box`, appended to out, in no order.
    void meeting(const Box& box, std::vector<int>& out) const;
    // Whether any box meets `box`.
    bool meetsAny(const Box& box) const;
    // Calls test(number) for each box that holds `box` (its edges on or beyond
    // box's) until it returns true; whether one did. Only the branches whose
    // boxes hold `box` are walked, so a box that few others hold costs the
    // logarithm of the count.
    bool anyHolding(const Box& box, const std::function<bool(int)>& test) const;
    // The boxes chained by meeting (a meets b, b meets c, ...), each group in
    // ascending order, the groups in the order of their first box. Near-linear:
    // each box is taken out of the search once it has a group.
    static std::vector<std::vector<int>> chains(const std::vector<Box>& boxes);

private:
    struct Node {
        Box box;
        int first;  // of its children: nodes of the level below, or entries of m_order at the leaves
        int count;
    };
    std::vector<int> m_order;                 // box numbers in leaf order
    std::vector<Box> m_boxes;                 // in leaf order
    std::vector<std::vector<Node>> m_levels;  // the leaves first; the root level has one node

    // Calls found(number) for each box that reaches(node or entry box) until it
    // returns true; whether one did. A node is walked when reaches holds for its box.
    template <class Reaches, class Found>
    bool search(const Box& box, Reaches&& reaches, Found&& found) const;
    // Takes the boxes still alive that meet `box` out of the subtree of one node;
    // alive holds per level the live boxes under each node, and at its end one
    // flag per leaf entry. Returns how many it took.
    int take(const Box& box, std::vector<int>& taken, std::vector<std::vector<int>>& alive, size_t level,
             int node) const;
};

}  // namespace Geometria
