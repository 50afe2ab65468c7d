#pragma once
// Mapping hatch line families through an affine map; used by the store's surface transforms and by every
// caller that places a hatch through a block, reference or view transform.

#include <span>
#include <vector>

#include "core/geometry/entity.h"

namespace ov {

std::vector<HatchPatternLineDef> transformHatchPatternDefinitions(std::span<const HatchPatternLineDef> families,
                                                                  const AffineFunction2D& map);

}  // namespace ov
