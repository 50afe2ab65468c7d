#pragma once
// Crossing of two infinite lines, shared by the editing operations and object snapping.

#include "core/geometry/types.h"

namespace ov::ops {

// Intersects the line through a0, a1 with the line through b0, b1 (neither range is checked). With
// da = a1 - a0 and db = b1 - b0: false and `out` untouched when |cross(da, db)| < tolerance (parallel, or
// not a number); otherwise out = a0 + t * da with t = cross(b0 - a0, db) / cross(da, db).
bool lineIntersection(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1, Vec2& out, double tolerance);

}  // namespace ov::ops
