#pragma once
// The box of a box carried through an affine map: a placed block's or leaf's world box, or a view's box in a
// placement's own coordinates.

#include <initializer_list>

#include "core/geometry/types.h"

namespace ov {

// The box of the box's four corners under f; the empty box for an empty one. A corner that is not a number
// empties the result (Aabb2::expand), so a broken map never passes for a small box.
inline Aabb2 transformedBounds(const AffineFunction2D& f, const Aabb2& box) {
    if (box.empty()) return {};
    Aabb2 r;
    for (const Vec2 c :
         {Vec2{box.minX, box.minY}, Vec2{box.maxX, box.minY}, Vec2{box.maxX, box.maxY}, Vec2{box.minX, box.maxY}})
        r.expand(f.apply(c));
    return r;
}

}  // namespace ov
