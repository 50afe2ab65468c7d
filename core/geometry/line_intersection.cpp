#include "core/geometry/line_intersection.h"

#include <cmath>

namespace ov::ops {

bool lineIntersection(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1, Vec2& out, double tolerance) {
    const Vec2 da = a1 - a0, db = b1 - b0;
    const double c = da.x * db.y - da.y * db.x;
    // Written so that a NaN cross product counts as parallel.
    if (!(std::fabs(c) >= tolerance)) return false;
    const double t = ((b0.x - a0.x) * db.y - (b0.y - a0.y) * db.x) / c;
    out = a0 + da * t;
    return true;
}

}  // namespace ov::ops
