#pragma once
// What the packed scene build reads of an imported drawing: every GPU-lane primitive in every placement
// (the scene seeds), the GPU-lane leaf count and the drawing's extents. The semantic store supplies them;
// the scene build in the compute layer reads them through this interface only.

#include <cstdint>
#include <functional>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

struct DwgCachedPrimitive;

// One GPU-lane primitive in one placement. Built on the walk's stack: the pointers are valid only during
// the visitor call and must not be kept.
struct DwgGpuSceneSeedView {
    const DwgCachedPrimitive* primitive = nullptr;  // in its entity's own coordinates; lane 1
    AffineFunction2D transform;                     // own coordinates to drawing coordinates
    std::uint64_t semanticId = 0;                   // (staged entity index + 1) with the top bit set
    std::uint64_t entityIndex = 0;                  // staged entity index of the source entity
    std::uint64_t instanceKey = 0;                  // innermost placed block instance; 0 in model space
    std::uint64_t primitiveIndex = 0;               // position in the entity's decoded list
    const ClipStackEntry* clips = nullptr;          // clips of the enclosing instances, outermost first
    std::uint64_t clipCount = 0;
};

using DwgGpuSceneSeedVisitor = std::function<void(const DwgGpuSceneSeedView&)>;

// The two figures of the store's statistics that the scene build takes.
struct DwgGpuSceneSeedStats {
    std::uint64_t gpuLeaves = 0;  // number of GPU-lane placements the seed visit yields
    Aabb2 bounds;                 // the drawing's extents
};

class DwgGpuSceneSeedSource {
public:
    virtual ~DwgGpuSceneSeedSource() = default;
    virtual DwgGpuSceneSeedStats gpuSceneSeedStats() const = 0;
    // Calls the visitor once per seed, synchronously on the calling thread; an empty visitor visits nothing.
    virtual void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const = 0;
};

}  // namespace ov
