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

// The lines and curve outlines, solid fills (as triangles) and texts of a block definition and the blocks it
// places, mapped by `placement`; points are left out. Null when the definition is missing or draws nothing.
std::shared_ptr<const DimensionGraphics> dimensionBlockGraphics(const BlockManager& blocks, const GeometryStore& store,
                                                                std::uint32_t definition,
                                                                const AffineFunction2D& placement);

}  // namespace ov
