/*
 * Bounds an arrayed placement by mapping the local box once and shifting the result to the
 * outermost copies.
 */
#include "placement_array_bounds.h"

namespace ov::detail {

Aabb2 arrayPlacementBounds(const AffineFunction2D& transform, Vec2 columnStep, Vec2 rowStep, std::uint32_t columns,
                           std::uint32_t rows, const Aabb2& localBounds) {
    if (localBounds.empty()) return Aabb2{};
    // All four corners are mapped, since a rotation can make any of them the extreme one.
    const Vec2 corners[4] = {{localBounds.minX, localBounds.minY},
                             {localBounds.maxX, localBounds.minY},
                             {localBounds.maxX, localBounds.maxY},
                             {localBounds.minX, localBounds.maxY}};
    Aabb2 mapped;
    for (Vec2 corner : corners) mapped.expand(transform.apply(corner));
    if (mapped.empty()) return mapped;
    // Each coordinate of a copy is monotone in its column and row index, so the outermost copies bound all.
    const double lastColumn = columns == 0 ? 0.0 : static_cast<double>(columns - 1);
    const double lastRow = rows == 0 ? 0.0 : static_cast<double>(rows - 1);
    Aabb2 result;
    // With 3 columns, a step of (10, 0) and a box from 0 to 1, the shifts 0 and 20 give x from 0
    // to 21. Negative steps work too, because expand takes the copies in either order.
    for (double c : {0.0, lastColumn}) {
        for (double r : {0.0, lastRow}) {
            const Vec2 shift = columnStep * c + rowStep * r;
            result.expand(Vec2{mapped.minX, mapped.minY} + shift);
            result.expand(Vec2{mapped.maxX, mapped.maxY} + shift);
        }
    }
    return result;
}

}  // namespace ov::detail
