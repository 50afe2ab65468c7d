#pragma once
// Helpers shared by the block manager's source files; not part of the library's interface.

#include <cmath>
#include <optional>

#include "core/drawing/block_manager.h"

namespace ov::block_detail {

// The inverse of a map whose linear part is regular (finite determinant above 1e-18 in magnitude).
inline std::optional<AffineFunction2D> invertRegular(const AffineFunction2D& f) {
    const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return std::nullopt;
    const Vec2 ix{f.yAxis.y / det, -f.xAxis.y / det};
    const Vec2 iy{-f.yAxis.x / det, f.xAxis.x / det};
    const Vec2 io = -(ix * f.origin.x + iy * f.origin.y);
    return AffineFunction2D{io, ix, iy};
}

// A clip region that takes part in clipping.
inline bool clipParticipates(const ClipRegion& r) { return r.state == 1 && r.points.size() > 2; }

}  // namespace ov::block_detail
