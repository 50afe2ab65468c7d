#pragma once
// Expansion of a polyline with bulges into the point path the store and previews draw.

#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// The first vertex, then per segment the inner points of its arc (1.25 degree pieces) and its end
// vertex; a closed polyline's final point (the first vertex again) is dropped. Points are not snapped.
std::vector<Vec2> samplePolyline(std::span<const PolylineVertex> vertices, bool closed);

}  // namespace ov
