#pragma once
// Even-odd containment and the material sign of a surface's loops: which loops of a surface are material
// and which are holes follows from how many other loops hold each one, not from anything stored.

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace region {

// Even-odd (crossing count) containment, the closing edge implied; an edge counts for the heights from
// its lower end up to but not including its upper end, so horizontal edges never count. False for fewer
// than three points.
bool pointInPolygonEvenOdd(std::span<const Vec2> polygon, Vec2 point);

// +1 when the loop's first point lies in an even number of the surface's other loops (material), -1 when in
// an odd number (a hole); none for a bad id or index or a loop of fewer than three points. Loops of fewer
// than three points are not counted.
std::optional<double> surfaceLoopMaterialSign(const GeometryStore& store, std::uint64_t surfaceId,
                                              std::uint64_t loopIndex);

}  // namespace region
}  // namespace ov
