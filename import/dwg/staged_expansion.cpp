// What a full expansion of a staged drawing would place, counted before anything is built from it.
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "import/dwg/dwg_staging.h"

namespace ov {

std::uint64_t dwgStagedPlacements(const DwgStagingDocument& stage, std::uint64_t cap) {
    const std::size_t blocks = stage.blocks.size();
    const auto cells = [](const DwgStagedEntity& e) {
        return static_cast<std::uint64_t>(std::max(e.columns, 1)) * static_cast<std::uint64_t>(std::max(e.rows, 1));
    };
    const auto target = [&](const DwgStagedEntity& e) {
        return e.block >= 0 && static_cast<std::size_t>(e.block) < blocks;
    };
    std::vector<FanOutEdge> edges;
    std::uint64_t components = 0;
    for (const DwgStagedEntity& e : stage.entities) {
        if (e.ownerBlock < 0 || static_cast<std::size_t>(e.ownerBlock) >= blocks) continue;
        components = fanOutAdd(components, 1, cap);
        if (e.type == dwg_staged::kInsert && target(e))
            edges.push_back({static_cast<std::uint32_t>(e.ownerBlock), static_cast<std::uint32_t>(e.block), cells(e)});
    }
    const std::vector<std::uint64_t> below = placementsBelow(blocks, edges, cap);
    std::uint64_t total = components;
    for (const DwgStagedEntity& e : stage.entities)
        if (e.ownerBlock < 0 && e.type == dwg_staged::kInsert && target(e))
            total = fanOutAdd(
                total, fanOutMul(cells(e), fanOutAdd(1, below[static_cast<std::size_t>(e.block)], cap), cap), cap);
    return total;
}

}  // namespace ov
