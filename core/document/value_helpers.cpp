#include "core/document/value_helpers.h"

#include <cmath>

namespace ov {

Vec2 normalized(Vec2 v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y);
    // A NaN length fails the comparison and yields the zero vector too.
    if (len > 1e-15) return {v.x / len, v.y / len};
    return {0.0, 0.0};
}

}  // namespace ov
