#pragma once
// The AVX2 kernel of ScreenMap::mapAll (built for AVX2 in a file of its own; call it only where the processor
// has it).

#include <cstddef>
#include <utility>

#include "core/geometry/types.h"

namespace ov::ui_common::detail {

// Maps the first points of world[0, count) as ScreenMap::operator() does for a usable map with a finite
// centre, into out; returns how many it mapped (all but an odd last one).
std::size_t mapPointsAvx2(const Vec2* world, std::size_t count, Vec2 center, double scale, double originX,
                          double originY, std::pair<int, int>* out);

}  // namespace ov::ui_common::detail
