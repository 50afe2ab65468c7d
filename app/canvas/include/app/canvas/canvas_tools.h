#pragma once
// Pure pieces of the canvas tools: the protractor's angle text and the gumball's step rounding.

#include <cstdint>
#include <string>

#include "core/geometry/types.h"

namespace ov::ui_common {

// The drag angle rounded to whole degrees with " deg"; exactly 0 reads "0.0 deg".
std::string protractorText(double angleDeg);

// The gumball's offset for a pointer travel w (world) from the drag start: along the working plane's axes
// (theta, radians), kept to one axis in modes 1 and 2, each rounded to whole steps (step clamped to
// 1..1000000); (0, 0) for mode 0 or non-finite input.
ov::Vec2 gumballTarget(ov::Vec2 w, int mode, double theta, std::int32_t step);

}  // namespace ov::ui_common
