#pragma once
// One GPU-lane primitive of an imported DWG drawing in one placement, as the packed scene of the renderer
// collects them. Every pointer is valid only during the visitor call.

#include <cstdint>
#include <functional>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

struct DwgCachedPrimitive;

struct DwgGpuSceneSeedView {
    const DwgCachedPrimitive* primitive = nullptr;  // in its entity's own coordinates; lane 1
    AffineFunction2D transform;                     // local to world; the identity in model space
    std::uint64_t semanticId = 0;
    std::uint64_t entityIndex = 0;
    std::uint64_t instanceKey = 0;  // innermost placed instance; 0 in model space
    std::uint64_t primitiveIndex = 0;
    const ClipStackEntry* clips = nullptr;  // enclosing instances' clips, outermost first
    std::uint64_t clipCount = 0;
};

using DwgGpuSceneSeedVisitor = std::function<void(const DwgGpuSceneSeedView&)>;

}  // namespace ov
