#pragma once
// What DIM and DIMANGLE measure and the dimension they add, shared by the commands and their previews, so
// the dimension drawn under the pointer is the one a click places.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"

namespace ov {

struct Document;

// A line's start and end; any other entity's first and last path point. None when they cannot be read.
std::optional<std::array<Vec2, 2>> dimensionMeasuredPoints(const GeometryStore& store, std::uint64_t id);

// A path whose points all lie on one circle, sampled finely in one turning direction: a circle when it is
// closed and goes once round, else an arc from its first point through `sweep` radians (signed).
struct PathCircle {
    Vec2 centre;
    double radius = 0.0;
    bool full = false;
    double start = 0.0;  // angle of the first point
    double sweep = 0.0;
};
std::optional<PathCircle> pathCircle(const GeometryStore& store, std::uint64_t id);

// A dimension as it will be added: its defining points, its DIMENSION kind (0 linear, 2 angular, 3 diameter,
// 4 radius) with the picture the kinds other than linear carry, and the measured value (a distance, or
// degrees for an angle).
struct DimensionPlacement {
    Vec2 p1, p2, p3;
    std::uint8_t kind = 0;
    std::shared_ptr<const DimensionGraphics> drawn;
    std::shared_ptr<const DimensionNotes> notes;
    double value = 0.0;
};

// DIM on an entity, placed through `place`: a circle gets its diameter and an arc its radius along the
// direction of `place` from the centre; a line or any other path the aligned distance of its ends.
std::optional<DimensionPlacement> measuredDimension(const Document& document, std::uint64_t entity, Vec2 place);

// DIMANGLE on two lines, its arc through `place`: the angle of the sector between the lines (extended to
// where they meet) that holds `place`. None when a line cannot be read or the lines do not meet.
std::optional<DimensionPlacement> angularDimension(const Document& document, std::uint64_t first, std::uint64_t second,
                                                   Vec2 place);

// Adds the dimension in the style given; its id.
std::uint64_t addDimensionPlacement(Document& document, const DimensionPlacement& placement, const EntityStyle& style);

// The placement's picture, as the painters draw it.
DimensionGraphics placementGraphics(const Document& document, const DimensionPlacement& placement);

}  // namespace ov
