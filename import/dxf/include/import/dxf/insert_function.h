#pragma once
// The affine function of one INSERT array cell, shared by the import's block placements and the validation's
// evaluation of the source file, so both place blocks by the same rule.

#include <optional>

#include "core/geometry/types.h"

namespace ov {

// A block point p maps to P + M R (S (p - B) + o): S = diag(sx, sy), R the rotation (radians), M the matrix
// whose columns are the OCS x and y axes, B the block's base point, o the cell's array offset and P the
// insertion point in world coordinates.
AffineFunction2D insertFunction(Vec2 insertion, Vec2 base, double scaleX, double scaleY, double rotation,
                                Vec2 arrayOffset, Vec2 ocsX, Vec2 ocsY);

// Where a single-line text stands: its anchor point, height, rotation (radians) and width factor.
struct TextFrame {
    Vec2 position;
    double height = 0.0;
    double rotation = 0.0;
    double widthFactor = 1.0;
};

// The block-local placement that draws an attribute definition (in block coordinates) through `insert` where
// its value stands in the drawing (`attribute`, in world coordinates), at the value's height, rotation and
// width; none when the insert is singular or a height is not positive.
std::optional<AffineFunction2D> attributeLocalTransform(const AffineFunction2D& insert, const TextFrame& attribute,
                                                        const TextFrame& definition);

}  // namespace ov
