#pragma once
// Point lists of the drawing commands' shapes: rectangles on the working plane, sampled circles and
// three-point arcs, and revision-cloud outlines. Pure functions: no state, no document, and degenerate input
// gives an empty result instead of an exception. Closed outlines do not repeat their first point.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/document_state.h"
#include "core/geometry/types.h"

namespace ov::draw {

// The four corners from one corner to the opposite one along the plane's axes; none when a side is within
// the tolerance of zero.
std::optional<std::vector<Vec2>> rectangleCorners(Vec2 first, Vec2 opposite, const WorkingPlaneState& plane,
                                                  double tolerance);
// The four corners from a corner and signed lengths along the plane's axes; none for non-finite input or a
// side within the tolerance of zero.
std::optional<std::vector<Vec2>> rectangleByDimensions(Vec2 corner, double width, double height,
                                                       const WorkingPlaneState& plane, double tolerance);
// segments points (raised to 16, capped at 4096) counter-clockwise from the +x side of the centre.
std::optional<std::vector<Vec2>> circleCurve(Vec2 centre, double radius, std::uint64_t segments);
// The arc from start through `through` to end, ending exactly on start and end; at most limit + 1 points.
std::optional<std::vector<Vec2>> arc3PointCurve(Vec2 start, Vec2 through, Vec2 end, std::uint64_t limit);
// Scalloped outline of the box of the two corners, counter-clockwise from its lower-left corner; empty for a
// flat box, an arc length that is not a positive finite number, or an outline of more than 1,048,576 points.
std::vector<Vec2> revisionCloudRectangle(Vec2 corner, Vec2 opposite, double arcLength, int segmentsPerArc);

}  // namespace ov::draw
