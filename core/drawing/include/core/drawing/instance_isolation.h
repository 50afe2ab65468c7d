#pragma once
// Which block instances isolation mode keeps: those isolated themselves or lying inside an isolated instance. Shared by
// the document's visibility test, select-all of reference placements and the model extent of layout viewports.

#include <cstdint>
#include <span>

namespace ov {

class BlockManager;

// False for id 0 and for an empty isolation set; otherwise true when the instance or one of its ancestor instances is
// in the set. Callers apply it only while isolation is on.
bool isolationAdmitsInstance(const BlockManager& blocks, std::span<const std::uint64_t> isolatedInstances,
                             std::uint64_t instanceId);

}  // namespace ov
