#pragma once
// Where a decoded DXF file places its XREF blocks: from model space down through ordinary block INSERTs,
// composing the INSERT maps on the way, one placement per INSERT of an XREF block in world coordinates. An
// INSERT at model space keeps its array in its placement; one reached through blocks gives one placement per
// cell of every enclosing array. Blocks that reach no XREF are not walked; the walk keeps its own stack and
// stops with an error beyond kXrefPlacementCellLimit cells.

#include <cstdint>
#include <string>
#include <vector>

#include "core/drawing/layer_table.h"
#include "core/drawing/xref_tree.h"
#include "core/geometry/types.h"
#include "import/dxf/dxf_reader.h"

namespace ov {

inline constexpr std::uint64_t kXrefPlacementCellLimit = 100000;

struct DxfXrefUse {
    std::string block;  // upper-cased name
    std::vector<XrefPlacement> placements;
    // Per placement: the world offsets of its array's next column and next row, and whether it was reached
    // through blocks (then its INSERT handle names every placement of that INSERT, not this one).
    std::vector<Vec2> columnSteps;
    std::vector<Vec2> rowSteps;
    std::vector<bool> throughBlocks;
};

struct DxfXrefUses {
    std::vector<DxfXrefUse> uses;  // in the order each block was first reached
    std::uint64_t nestedCyclesCut = 0;
    std::uint64_t unresolvedTargets = 0;
    std::string error;

    const DxfXrefUse* find(const std::string& block) const;
};

// Placement layers are the ids of `layers` (the document built from the file) under the INSERTs' layer names.
DxfXrefUses collectDxfXrefUses(const ParsedDxf& dxf, const LayerTable& layers);

}  // namespace ov
