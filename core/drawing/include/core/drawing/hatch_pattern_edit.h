#pragma once
// Scaling and rotating hatch line families about the drawing origin, and the value operations behind the
// hatch editing commands. Everything here is pure: values in, values out.

#include <optional>
#include <span>
#include <vector>

#include "core/geometry/entity.h"

namespace ov {

// Every family scaled by `scale`, then rotated by `angle` (radians), both about the drawing origin. A scale
// that is not finite or not positive counts as 1, an angle that is not finite as 0. No validation.
std::vector<HatchPatternLineDef> normalizeHatchPatternDefinitions(std::span<const HatchPatternLineDef> families,
                                                                  double scale, double angle);

namespace hatch_edit {

// 1 to 64 families, every number finite, offsets longer than 1e-10, at most 64 dashes each.
bool validLines(std::span<const HatchPatternLineDef> families);
// A pattern hatch (kind 4) with valid families.
bool isProcedural(const SurfaceAppearance& appearance);

// Each edit returns the changed copy with its stored segments dropped, or nothing when it does not apply.
std::optional<SurfaceAppearance> scale(const SurfaceAppearance& appearance, double factor);
std::optional<SurfaceAppearance> rotate(const SurfaceAppearance& appearance, double degrees);
// The target with the source's pattern (name, scale, rotation, families); the target need not be a hatch.
std::optional<SurfaceAppearance> match(const SurfaceAppearance& target, const SurfaceAppearance& source);

}  // namespace hatch_edit

}  // namespace ov
