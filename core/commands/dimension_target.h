#pragma once
// The two points DIM measures on an entity, shared by the command and its rubber band.

#include <array>
#include <cstdint>
#include <optional>

#include "core/geometry/geometry_store.h"

namespace ov {

// A line's start and end; any other entity's first and last path point. None when they cannot be read.
std::optional<std::array<Vec2, 2>> dimensionMeasuredPoints(const GeometryStore& store, std::uint64_t id);

}  // namespace ov
