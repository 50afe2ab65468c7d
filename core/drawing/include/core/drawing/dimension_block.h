#pragma once
// A dimension drawn by the block its drawing made for it: the block's content as one dimension description,
// so an imported dimension stays a dimension entity and still shows what its author's program drew.

#include <cstdint>
#include <memory>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/types.h"

namespace ov {

class BlockManager;
class GeometryStore;

// What dimensionBlockGraphics walks and makes for a definition, counted over the block graph without walking
// it: `steps` counts the block placements followed, the entities visited and the pieces (lines, triangles,
// texts) made; `bytes` the memory of those pieces. Both saturate at UINT64_MAX. An importer claims them from
// its budget before it asks for the graphics: a block fanning out 30 levels deep costs 10^30 steps.
struct DimensionBlockCost {
    std::uint64_t steps = 0;
    std::uint64_t bytes = 0;
};
DimensionBlockCost dimensionBlockCost(const BlockManager& blocks, const GeometryStore& store, std::uint32_t definition);

// The lines and curve outlines, solid fills (as triangles) and texts of a block definition and the blocks it
// places, mapped by `placement`; points are left out. Null when the definition is missing or draws nothing.
std::shared_ptr<const DimensionGraphics> dimensionBlockGraphics(const BlockManager& blocks, const GeometryStore& store,
                                                                std::uint32_t definition,
                                                                const AffineFunction2D& placement);

}  // namespace ov
