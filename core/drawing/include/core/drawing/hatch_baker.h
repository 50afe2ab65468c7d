#pragma once
// Hatch baking: sweeping line families across boundary loops (even-odd rule, so holes need no orientation)
// and cutting each inside interval into the family's dashes. Pure functions; any thread, own data.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// The segments of every family inside the loops (each loop without a repeated closing point), within the
// clip box when one is given, in family and line order. The result never holds more than `budget` segments.
std::vector<SurfaceHatchSegment> bakeHatchPatternByLineIntegral(std::span<const std::vector<Vec2>> loops,
                                                                std::span<const HatchPatternLineDef> families,
                                                                std::uint64_t budget, const Aabb2* clip);

// Appends the dashes of base + t * direction for t in [t0, t1]; the dash phase is 0 at t = 0. The budget
// counts the segments already in out.
void appendHatchDashInterval(std::vector<SurfaceHatchSegment>& out, Vec2 base, Vec2 direction, double t0, double t1,
                             std::span<const double> dashes, std::uint64_t budget);

// A pattern hatch's segments: baked from its families, or, without families, its stored segments (those
// meeting the clip box when one is given and not empty). Nothing for any other kind of surface.
std::vector<SurfaceHatchSegment> resolveSurfaceHatchSegments(std::span<const std::vector<Vec2>> loops,
                                                             const SurfaceAppearance& appearance, const Aabb2* clip,
                                                             std::uint64_t budget);

}  // namespace ov
