#pragma once
// Whether a closed ring is a usable simple polygon, by a plane sweep with exact orientation tests, so rings
// of thousands of points cost O(n log n) rather than all edge pairs. The plot preflight passes over
// outlines that fail it.

#include <cstddef>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov::area_csv_detail {

// True when the ring (closing from the last point back to the first) is not a usable simple polygon: fewer
// than 3 points, a coordinate that is not finite, two consecutive equal points (the closing pair included),
// or two edges that touch or cross anywhere other than the vertex that neighbouring edges share.
bool hasInvalidIntersections(std::span<const Vec2> ring);

// The same test over the first n points as pointAt(i) gives them.
template <class PointAt>
bool hasInvalidIntersections(std::size_t n, PointAt&& pointAt) {
    std::vector<Vec2> ring;
    ring.reserve(n);
    for (std::size_t i = 0; i < n; ++i) ring.push_back(pointAt(i));
    return hasInvalidIntersections(std::span<const Vec2>(ring));
}

}  // namespace ov::area_csv_detail
