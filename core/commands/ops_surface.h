#pragma once
// Surfaces (filled or hatched regions with one or more loops) made from closed boundary curves or from a
// ring of edge curves that meet end to end, and their loops turned back into closed polylines. Which loops
// are material and which are holes is not stored: it follows from even-odd nesting (ov::region). None of
// these erases its inputs; refusals are empty results.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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
