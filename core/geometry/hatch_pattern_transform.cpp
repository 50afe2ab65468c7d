/*
 * Carries the line families of a hatch pattern through an affine map, one output family per input
 * in the same order.
 */
#include "core/geometry/hatch_pattern_transform.h"

#include <cmath>

namespace ov {

std::vector<HatchPatternLineDef> transformHatchPatternDefinitions(std::span<const HatchPatternLineDef> families,
                                                                  const AffineFunction2D& map) {
    std::vector<HatchPatternLineDef> out;
    out.reserve(families.size());
    for (const HatchPatternLineDef& f : families) {
        HatchPatternLineDef g = f;
        const Vec2 d = map.applyLinear({std::cos(f.angle), std::sin(f.angle)});
        const double stretch = length(d);
        if (stretch > 1e-18) g.angle = std::atan2(d.y, d.x);
        // Dashes run along the line, so a map doubling x turns a dash of 3 at angle 0 into 6.
        for (double& dash : g.dashes) dash *= stretch;
        g.origin = map.apply(f.origin);
        g.offset = map.applyLinear(f.offset);
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace ov
