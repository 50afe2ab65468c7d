#pragma once
// Whether a list of points is fit to store, draw or measure: an infinity or a NaN in one would spread
// through every box, length and picture made from it.

#include <span>

#include "core/geometry/types.h"

namespace ov {

// True when every coordinate is finite; true for no points.
inline bool allFinite(std::span<const Vec2> points) {
    for (const Vec2 p : points)
        if (!isFinite(p)) return false;
    return true;
}

}  // namespace ov
