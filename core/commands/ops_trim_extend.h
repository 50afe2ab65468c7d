#pragma once
// Trimming a line or polyline at a cutting edge and extending one to a boundary edge. The edge is a line
// or a single arc piece (an open polyline of exactly two vertices). On success the target is replaced by a
// new entity in its style (new id); every refusal returns false and leaves the store as it was. The pick
// point decides which side goes or which end grows.

#include <cstdint>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

bool trimLineAgainstLine(GeometryStore& store, std::uint64_t target, std::uint64_t cutter, Vec2 pick);
bool trimEntityAgainstLine(GeometryStore& store, std::uint64_t target, std::uint64_t cutter, Vec2 pick);
bool extendEntityToLine(GeometryStore& store, std::uint64_t target, std::uint64_t boundary, Vec2 pick);

}  // namespace ops
}  // namespace ov
