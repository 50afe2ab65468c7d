#pragma once
// The store keeps only finite numbers: an infinity or a NaN in a record would spread through bounds, the
// spatial index, every later edit and the saved file. Adds refuse such input with an exception, edits with
// false and no change.

#include <cmath>
#include <span>
#include <stdexcept>

#include "core/geometry/entity.h"
#include "core/geometry/finite_points.h"
#include "core/geometry/types.h"

namespace ov::store_detail {

inline constexpr const char* kNotFinite = "entity values must be finite";

inline void requireFinite(bool finite) {
    if (!finite) throw std::invalid_argument(kNotFinite);
}

inline bool appearanceFinite(const SurfaceAppearance& a) {
    for (const double v : a.materialParams)
        if (!std::isfinite(v)) return false;
    if (!std::isfinite(a.patternScale) || !std::isfinite(a.patternRotation)) return false;
    for (const HatchPatternLineDef& line : a.patternLines) {
        if (!std::isfinite(line.angle) || !isFinite(line.origin) || !isFinite(line.offset)) return false;
        for (const double d : line.dashes)
            if (!std::isfinite(d)) return false;
    }
    for (const SurfaceHatchSegment& s : a.hatchSegments)
        if (!isFinite(s.a) || !isFinite(s.b)) return false;
    return true;
}

}  // namespace ov::store_detail
