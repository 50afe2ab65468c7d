#pragma once
// Small value helpers used all over the system. The box test (`Aabb2::intersects`) and the composition of
// affine maps (`compose`) live with the value types in core/geometry/types.h, and `upperAscii` with the
// name helpers in core/geometry/ascii_text.h, since the drawing model below this library needs them too;
// this header brings them along.

#include <string>

#include "core/geometry/ascii_text.h"
#include "core/geometry/types.h"

namespace ov {

// The unit vector in v's direction, or (0, 0) for a vector too short (or not a number) to have one.
Vec2 normalized(Vec2 v);

}  // namespace ov
