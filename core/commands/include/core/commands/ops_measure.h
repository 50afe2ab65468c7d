#pragma once
// Read-only measurements of stored entities: polygon and entity areas, lengths and perimeters, and the
// section properties of a closed region. Surfaces are measured loop by loop, holes (by even-odd nesting)
// subtracted. Values are in drawing units (areas units^2, moments units^4).

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

struct SectionProperties2D {
    double area = 0.0;  // net area, material minus holes, always positive
    Vec2 centroid;
    double ix = 0.0;     // integral of (y - cy)^2
    double iy = 0.0;     // integral of (x - cx)^2
    double ixy = 0.0;    // integral of (x - cx)(y - cy)
    double iMax = 0.0;   // major principal moment
    double iMin = 0.0;   // minor principal moment
    double theta = 0.0;  // principal angle, radians: atan2(-2 ixy, ix - iy) / 2
};

// Unsigned area of the polygon (closing edge implied), summed in extended precision; 0 below three points.
double polygonArea(std::span<const Vec2> points);

// A closed polyline or curve of more than two points: its polygon's area. A surface: the absolute sum of its
// loops' areas signed by material (loops of fewer than three points left out). None otherwise.
std::optional<double> entityArea(const GeometryStore& store, std::uint64_t id);

// Section properties of a closed polyline or curve of more than two points, or of a surface whose every
// loop integrates; none for anything else or a degenerate region.
std::optional<SectionProperties2D> entitySectionProperties(const GeometryStore& store, std::uint64_t id);

// A line's length, a path's length along its samples (closed ones of more than two points with the closing
// segment), a surface's total perimeter; 0 for other kinds.
double entityLength(const GeometryStore& store, std::uint64_t id);

}  // namespace ops
}  // namespace ov
