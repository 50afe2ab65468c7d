#pragma once
// A polyline with start and end widths (and bulged arcs) as a filled band: small convex polygons that any
// painter, picker or plotter can transform, clip and fill without triangulation, plus the centreline pieces
// whose band has no width. Pure function; any thread.

#include <array>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

struct PolylineWidthMesh {
    // Band pieces are quadrilaterals (left start, left end, right end, right start); a join filler is a
    // triangle stored with its first corner repeated as the fourth.
    std::vector<std::array<Vec2, 4>> polygons;
    std::vector<std::array<Vec2, 2>> lines;
};

// Widths are full widths; a negative width counts as 0. Fewer than two vertices, or any coordinate, bulge
// or width that is not finite, give an empty mesh. A closed polyline of two vertices (a donut when both
// are bulged) is a band of its two segments.
PolylineWidthMesh makePolylineWidthMesh(std::span<const PolylineVertex> vertices, bool closed);

}  // namespace ov
