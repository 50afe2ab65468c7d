// What a full expansion of a staged drawing would place, counted before anything is built from it.
#include <algorithm>
#include <vector>

#include "core/drawing/placement_fan_out.h"
#include "import/dwg/dwg_staging.h"

namespace ov {

namespace {

// Counts below 1 are raised to 1, so 0 columns by 3 rows counts as 3 cells. Both factors are
// widened before the product, which would overflow 32 bits at 100000 by 100000.
std::uint64_t cells(const DwgStagedEntity& e) {
    return static_cast<std::uint64_t>(std::max(e.columns, 1)) * static_cast<std::uint64_t>(std::max(e.rows, 1));
}

// An INSERT (or a DIMENSION placing its block) of a definition the stage holds.
bool placesBlock(const DwgStagingDocument& stage, const DwgStagedEntity& e) {
    return e.type == dwg_staged::kInsert && e.block >= 0 && static_cast<std::size_t>(e.block) < stage.blocks.size();
}

bool inBlock(const DwgStagingDocument& stage, const DwgStagedEntity& e) {
    return e.ownerBlock >= 0 && static_cast<std::size_t>(e.ownerBlock) < stage.blocks.size();
}

// Which definition places which, how often.
std::vector<FanOutEdge> blockEdges(const DwgStagingDocument& stage) {
    std::vector<FanOutEdge> edges;
    // Two INSERTs of the same child give two edges; they are not merged here.
    for (const DwgStagedEntity& e : stage.entities)
        if (inBlock(stage, e) && placesBlock(stage, e))
            edges.push_back({static_cast<std::uint32_t>(e.ownerBlock), static_cast<std::uint32_t>(e.block), cells(e)});
    return edges;
}

}  // namespace

// Block content counts once per definition, however often the block is placed. A model-space
// INSERT then adds its cells times one more than the placements below its block: 2 entities in a
// block placed 3 by 2 with 4 placements below give 2 + 6 * (1 + 4) = 32.
std::uint64_t dwgStagedPlacements(const DwgStagingDocument& stage, std::uint64_t cap) {
    std::uint64_t total = 0;
    for (const DwgStagedEntity& e : stage.entities)
        if (inBlock(stage, e)) total = fanOutAdd(total, 1, cap);
    const std::vector<std::uint64_t> below = placementsBelow(stage.blocks.size(), blockEdges(stage), cap);
    for (const DwgStagedEntity& e : stage.entities)
        if (e.ownerBlock < 0 && placesBlock(stage, e))
            total = fanOutAdd(
                total, fanOutMul(cells(e), fanOutAdd(1, below[static_cast<std::size_t>(e.block)], cap), cap), cap);
    return total;
}

// Starts from model-space INSERTs only, so blocks that nothing there places do not count. An
// INSERT whose block has no level below it gives 1, and a drawing without such INSERTs gives 0.
std::uint32_t dwgStagedNesting(const DwgStagingDocument& stage) {
    const std::vector<std::uint32_t> below = levelsBelow(stage.blocks.size(), blockEdges(stage));
    std::uint32_t deepest = 0;
    for (const DwgStagedEntity& e : stage.entities)
        if (e.ownerBlock < 0 && placesBlock(stage, e))
            deepest = std::max(deepest, 1 + below[static_cast<std::size_t>(e.block)]);
    return deepest;
}

}  // namespace ov
