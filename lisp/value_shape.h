#pragma once
// Shapes the builtins read out of values: nesting depth, points and frame codes.

#include <cstddef>
#include <optional>

#include "core/geometry/types.h"
#include "lisp/lisp_topology.h"
#include "lisp/lisp_value.h"

namespace ov::lisp_detail {

// List levels of a value: an atom 0, a flat list 1.
std::size_t valueNesting(const LispValue& value);

// A list whose first two items are numbers (x, y); a third number is z, otherwise z is 0.
std::optional<Vec3> pointFromValue(const LispValue& value);
// The list (x y z).
LispValue pointToValue(Vec3 point);
// A number whose integer part (toward zero) is 0 to 4.
std::optional<LispCoordFrame> acadFrame(const LispValue& value);

}  // namespace ov::lisp_detail
