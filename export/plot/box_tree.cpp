/*
 * Packs a fixed set of boxes bottom-up into nodes of up to 16 children and finds the boxes around
 * a query by walking down from the root. Each pass of the constructor groups the current level
 * into nodes, appends them to nodes_ and children_, and makes their union boxes the next level,
 * until one entry is left. The query only reads these arrays and skips a whole subtree once its
 * union box fails the test.
 */
#include "box_tree.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr std::size_t kFanout = 16;

struct Entry {
    Aabb2 box;
    std::uint32_t id;
};

double centerX(const Aabb2& b) { return 0.5 * (b.minX + b.maxX); }
double centerY(const Aabb2& b) { return 0.5 * (b.minY + b.maxY); }

// A shared edge already counts as outside, so a box never strictly contains itself or an exact
// duplicate.
bool strictlyInside(const Aabb2& q, const Aabb2& b) {
    return b.minX < q.minX && q.maxX < b.maxX && b.minY < q.minY && q.maxY < b.maxY;
}

}  // namespace

BoxTree::BoxTree(std::span<const Aabb2> boxes) : boxes_(boxes.begin(), boxes.end()) {
    std::vector<Entry> level(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) level[i] = {boxes[i], static_cast<std::uint32_t>(i)};
    bool leaf = true;
    // The body runs at least once, so a single box still gets a leaf node above it; with no boxes
    // it adds nothing.
    do {
        // Sort-tile-recursive packing: vertical slices by centre x, each cut into runs by centre y.
        const std::size_t groups = (level.size() + kFanout - 1) / kFanout;
        const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(groups))));
        // A whole multiple of 16, so no node straddles two slices. 100 boxes need 7 nodes, hence 3
        // slices of up to 48: 48, 48 and 4.
        const std::size_t perSlice = std::max<std::size_t>(1, slices) * kFanout;
        std::sort(level.begin(), level.end(),
                  [](const Entry& a, const Entry& b) { return centerX(a.box) < centerX(b.box); });
        for (std::size_t s = 0; s < level.size(); s += perSlice)
            std::sort(level.begin() + static_cast<std::ptrdiff_t>(s),
                      level.begin() + static_cast<std::ptrdiff_t>(std::min(level.size(), s + perSlice)),
                      [](const Entry& a, const Entry& b) { return centerY(a.box) < centerY(b.box); });
        std::vector<Entry> up;
        up.reserve(groups);
        for (std::size_t g = 0; g < level.size(); g += kFanout) {
            Node node;
            node.first = static_cast<std::uint32_t>(children_.size());
            node.leaf = leaf;
            for (std::size_t k = g; k < std::min(level.size(), g + kFanout); ++k) {
                node.box.expand(level[k].box);
                children_.push_back(level[k].id);
            }
            node.count = static_cast<std::uint32_t>(children_.size() - node.first);
            // From here on an id is an index into nodes_, no longer a box number; the node's leaf
            // flag records which kind its children are.
            up.push_back({node.box, static_cast<std::uint32_t>(nodes_.size())});
            nodes_.push_back(node);
        }
        level = std::move(up);
        leaf = false;
    } while (level.size() > 1);
    root_ = level.empty() ? 0 : level.front().id;
}

void BoxTree::strictlyContaining(const Aabb2& q, std::vector<std::uint32_t>& out) const {
    // root_ is 0 for an empty tree too, so it cannot tell that there is no node to read.
    if (nodes_.empty()) return;
    // Depth is at most 8 for 2^32 boxes, so at most 8 * 15 + 1 nodes wait here.
    std::uint32_t stack[256];
    std::size_t top = 0;
    stack[top++] = root_;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        // A box inside a child is inside the node's union box as well.
        if (!strictlyInside(q, node.box)) continue;
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const std::uint32_t child = children_[k];
            if (!node.leaf)
                stack[top++] = child;
            else if (strictlyInside(q, boxes_[child]))
                out.push_back(child);
        }
    }
}

}  // namespace ov
