#pragma once
// A static packed R-tree (sort-tile-recursive) over boxes, answering which boxes strictly contain a query
// box. The hierarchy check asks it once per stroke for the outlines around the stroke.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class BoxTree {
public:
    explicit BoxTree(std::span<const Aabb2> boxes);

    // Appends the numbers of the boxes b with b.minX < q.minX, q.maxX < b.maxX and likewise in y, in no
    // particular order.
    void strictlyContaining(const Aabb2& q, std::vector<std::uint32_t>& out) const;

private:
    struct Node {
        Aabb2 box;
        std::uint32_t first = 0;  // into children_
        std::uint32_t count = 0;
        bool leaf = false;  // children are box numbers rather than nodes
    };
    std::vector<Aabb2> boxes_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> children_;
    std::uint32_t root_ = 0;
};

}  // namespace ov
