// ScreenMap's batch mapping: the vector kernel where the processor has AVX2, the point-by-point map for the
// rest of a batch and elsewhere.

#include <cmath>
#include <cstddef>
#include <utility>

#include "app/canvas/canvas_view.h"
#include "core/geometry/simd_dispatch.h"
#include "screen_map_simd.h"

namespace ov::ui_common {

void ScreenMap::mapAll(std::span<const Vec2> world, std::pair<int, int>* out) const {
    std::size_t done = 0;
    // The kernel checks each point for finiteness; a view it could not map at all is left to axis().
    static const bool avx2 = ov::processorSimdFeatures().avx2;
    if (avx2 && usable_ && std::isfinite(center_.x) && std::isfinite(center_.y))
        done = detail::mapPointsAvx2(world.data(), world.size(), center_, scale_, originX_, originY_, out);
    for (std::size_t i = done; i < world.size(); ++i) out[i] = (*this)(world[i]);
}

}  // namespace ov::ui_common
