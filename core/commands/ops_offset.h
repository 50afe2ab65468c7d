#pragma once
// Parallel copies of lines, polylines and curves at a signed distance, and the side of an entity a picked
// point lies on. A positive distance lies to the left of the direction of travel (a counter-clockwise loop
// shrinks). The source is never changed; every refusal is an empty result and adds nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// The point list moved by d along the left normals, the same length as the input; empty for fewer than two
// points. Interior corners (every corner of a closed list, whose closing segment is implied) meet where the
// two neighbouring offset lines cross, without a miter limit; where the path turns straight on or back they
// take the mean of the two offsets.
std::vector<Vec2> offsetPath(std::span<const Vec2> points, bool closed, double d);

// A new entity parallel to the line, polyline or curve at distance d, in its style. A polyline with arcs is
// offset only when all its segments are arcs about one centre (the copy is a concentric rescale); a copy
// that would collapse or leave the finite range gives none.
std::optional<std::uint64_t> offsetEntity(GeometryStore& store, std::uint64_t id, double d);

// +1 when p lies left of the entity's nearest segment, -1 right; none for a point within the tolerance of
// the entity (a NaN tolerance reports any side), a degenerate entity or another kind.
std::optional<int> offsetSideTowardPoint(const GeometryStore& store, std::uint64_t id, Vec2 p, double tolerance);

}  // namespace ops
}  // namespace ov
