#pragma once
// Expansion of a polyline with bulges into the point path the store and previews draw.

#include <cstddef>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// The first vertex, then per segment the inner points of its arc (1.25 degree pieces) and its end
// vertex; a closed polyline's final point (the first vertex again) is dropped. Points are not snapped.
std::vector<Vec2> samplePolyline(std::span<const PolylineVertex> vertices, bool closed);
// The number of points samplePolyline gives, without computing them.
std::size_t samplePolylineCount(std::span<const PolylineVertex> vertices, bool closed);

// The pieces samplePolyline draws a segment of this bulge with: 1 when straight, else its arc's. A
// segment's points are then its start, the pieces' inner ends and its end, so a sampled path's points map
// back to the segment they lie on.
int polylineSegmentPieces(double bulge);

}  // namespace ov
