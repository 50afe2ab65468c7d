#pragma once
// Bounds of every copy that an arrayed placement puts down, shared by reference placements and placed views.

#include <cstdint>

#include "core/geometry/types.h"

namespace ov::detail {

// The local box mapped through the transform, then repeated columns x rows times by the steps (counts of 0 read as 1).
// The copies in between lie inside the four corner copies, so only those are formed; an empty local box gives the empty
// box.
Aabb2 arrayPlacementBounds(const AffineFunction2D& transform, Vec2 columnStep, Vec2 rowStep, std::uint32_t columns,
                           std::uint32_t rows, const Aabb2& localBounds);

}  // namespace ov::detail
