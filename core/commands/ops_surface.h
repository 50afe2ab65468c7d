#pragma once
// Surfaces (filled or hatched regions with one or more loops) made from closed boundary curves or from a
// ring of edge curves that meet end to end, and their loops turned back into closed polylines. Which loops
// are material and which are holes is not stored: it follows from even-odd nesting (region.h). None of
// these erases its inputs; refusals are empty results.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/commands/region.h"
#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// One surface whose loops are the sample points of every closed polyline or curve of more than two points
// among the ids, in input order, in the style of the first of them; other ids are skipped. None without a
// loop.
std::optional<std::uint64_t> planarSurface(GeometryStore& store, std::span<const std::uint64_t> ids);

// One surface of a single loop chained from 2 to 8 edges (lines, polylines, curves) whose ends meet within
// the tolerance, each edge taken in whichever direction continues the chain; an infinite tolerance makes
// every end meet. None for a gap, an edge of fewer than two points, a NaN or negative tolerance, or a loop
// of fewer than three points.
std::optional<std::uint64_t> edgeSurface(GeometryStore& store, std::span<const std::uint64_t> ids, double tolerance);

// A closed polyline in the surface's style for every loop of at least three points, in loop order.
std::vector<std::uint64_t> surfaceBoundaries(GeometryStore& store, std::uint64_t surfaceId);

}  // namespace ops
}  // namespace ov
