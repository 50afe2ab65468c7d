#pragma once
// Where a staged DWG drawing places its XREF blocks: from model space down through ordinary block INSERTs,
// composing the INSERT maps on the way, one placement per INSERT of an XREF block in world coordinates. An
// INSERT at model space keeps its array in its placement; one reached through blocks gives one placement per
// cell of every enclosing array. Blocks that reach no XREF are not walked; the walk keeps its own stack and
// stops with an error beyond kXrefPlacementCellLimit cells. A pure function of the stage.

#include <cstdint>
#include <string>
#include <vector>

#include "core/drawing/xref_tree.h"
#include "core/geometry/types.h"
#include "import/dwg/staged_model.h"

namespace ov::dwg_xref_use {

struct Use {
    std::uint64_t definitionIndex = 0;
    std::uint32_t insertCount = 0;
    std::vector<std::string> handles;  // the non-empty INSERT handles, in placement order
    std::vector<XrefPlacement> placements;
};

struct Collection {
    std::vector<Use> uses;  // in the order each XREF definition was first reached
    std::uint64_t nestedCyclesCut = 0;
    std::uint64_t unresolvedInsertTargets = 0;
    std::string error;
};

Collection collect(const DwgStagingDocument& document);

}  // namespace ov::dwg_xref_use
