#pragma once
// The affine function of one INSERT array cell, shared by the import's block placements and the validation's
// evaluation of the source file, so both place blocks by the same rule.

#include "core/geometry/types.h"

namespace ov {

// A block point p maps to P + M R (S (p - B) + o): S = diag(sx, sy), R the rotation (radians), M the matrix
// whose columns are the OCS x and y axes, B the block's base point, o the cell's array offset and P the
// insertion point in world coordinates.
AffineFunction2D insertFunction(Vec2 insertion, Vec2 base, double scaleX, double scaleY, double rotation,
                                Vec2 arrayOffset, Vec2 ocsX, Vec2 ocsY);

}  // namespace ov
