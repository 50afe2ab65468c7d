#pragma once
// A grid over the placed bounds of a document's top-level block instances, so that a snap rebuild walks
// only the instances near the pointer instead of every instance of the drawing. It reads the block manager
// alone (definition bounds are kept there), so it is rebuilt when the manager's mutation stamp changes: one
// stamp is one state, also across an undo that copies an earlier state back, while an edit of native
// geometry leaves it as it is.

#include <cstdint>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct Document;

class BlockRootIndex {
public:
    // The top-level instances whose placed definition box may meet the box, in the manager's storage
    // order. A superset of what the culled leaf walk would enter: instances whose box cannot be told (no
    // valid definition bounds, attribute placements, component overrides) are always listed.
    const std::vector<std::uint64_t>& candidates(const Document& doc, const Aabb2& box);

private:
    void rebuild(const Document& doc);

    bool valid_ = false;
    std::uint64_t blocksStamp_ = 0;
    std::vector<std::uint64_t> ids_;     // top-level instances in storage order
    std::vector<std::uint32_t> always_;  // positions in ids_ listed for every box
    Aabb2 bounds_;
    std::uint32_t cells_ = 0;  // per axis
    double cellW_ = 1, cellH_ = 1;
    std::vector<std::uint32_t> cellStart_;  // cells_ * cells_ + 1 offsets into cellItems_
    std::vector<std::uint32_t> cellItems_;  // positions in ids_
    std::vector<std::uint32_t> seen_;       // per position: the query stamp that listed it
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> hits_;
    std::vector<std::uint64_t> out_;
};

}  // namespace ov
