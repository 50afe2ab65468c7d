#pragma once
// Whether a closed ring is a usable simple polygon, by a plane sweep with exact orientation tests, so rings
// of thousands of points cost O(n log n) rather than all edge pairs. The plot preflight passes over
// outlines that fail it.

#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "core/geometry/types.h"

namespace ov::area_csv_detail {

// True when the ring (closing from the last point back to the first) is not a usable simple polygon: fewer
// than 3 points, a coordinate that is not finite, two consecutive equal points (the closing pair included),
// or two edges that touch or cross anywhere other than the vertex that neighbouring edges share.
bool hasInvalidIntersections(std::span<const Vec2> ring);

// One edge of an outline given edge by edge: its two end points as stored.
struct OutlineEdge {
    Vec2 a, b;
};

// The test over an outline given edge by edge, whose neighbouring edges (i and i + 1, the last and the
// first) need not share exact end points: loops stitched from pieces whose ends met within a tolerance
// keep their own ends. True when there are fewer than 3 edges, an end point is not finite, an edge has equal
// ends, edges that are not neighbours cross, touch or overlap anywhere, or neighbours overlap along a line
// (an outline folding back on itself). Boxes sorted by their left edge and swept, so only edges whose boxes
// meet are compared.
bool hasInvalidIntersections(std::span<const OutlineEdge> edges);

// The same tests through an accessor: at(i) for i below n gives point i of a ring (a Vec2), or the two end
// points of edge i (an OutlineEdge, a pair or anything that binds to two points).
template <class At>
bool hasInvalidIntersections(std::size_t n, At&& at) {
    using Item = std::decay_t<decltype(at(std::size_t{0}))>;
    if constexpr (std::is_same_v<Item, Vec2>) {
        std::vector<Vec2> ring;
        ring.reserve(n);
        for (std::size_t i = 0; i < n; ++i) ring.push_back(at(i));
        return hasInvalidIntersections(std::span<const Vec2>(ring));
    } else {
        std::vector<OutlineEdge> edges;
        edges.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [a, b] = at(i);
            edges.push_back({a, b});
        }
        return hasInvalidIntersections(std::span<const OutlineEdge>(edges));
    }
}

// The closed outline through the points (the last point joined back to the first) is a simple polygon.
// Callers drop a repeated closing point first.
inline bool closedPathIsSimple(std::span<const Vec2> points) { return !hasInvalidIntersections(points); }

}  // namespace ov::area_csv_detail
