#include "core/drawing/instance_isolation.h"

#include <algorithm>

#include "core/drawing/block_manager.h"

namespace ov {

bool isolationAdmitsInstance(const BlockManager& blocks, std::span<const std::uint64_t> isolatedInstances,
                             std::uint64_t instanceId) {
    if (instanceId == 0 || isolatedInstances.empty()) return false;
    // Parent links come from loaded data; a walk longer than the manager has instances has met a loop.
    std::size_t steps = 0;
    for (std::uint64_t id = instanceId; id != 0 && steps <= blocks.instances.size(); ++steps) {
        if (std::find(isolatedInstances.begin(), isolatedInstances.end(), id) != isolatedInstances.end()) return true;
        const BlockInstance* inst = blocks.instance(id);
        if (!inst) return false;
        id = inst->parent;
    }
    return false;
}

}  // namespace ov
