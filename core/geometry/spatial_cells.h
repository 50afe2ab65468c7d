#pragma once
// The in-memory side of the store's spatial index: a packed uniform grid, finer than the grid of the shard
// files (about four entries a cell), in which queries find their candidates without a look-up per row. It is
// built from the same entries at every rebuild and never changes afterwards, so store copies share it.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace ov::spatial {

using Entry = GeometryStore::SpatialEntry;

class CellGrid {
public:
    // entries: ascending ids, boxes finite and not empty, all inside bounds.
    CellGrid(std::span<const Entry> entries, const Aabb2& bounds);

    // Marks every entry whose box meets `box` in `marks` (one bit per entry) and `summary` (one bit per
    // word of marks); both are sized for the entries by the caller.
    void mark(std::span<const Entry> entries, const Aabb2& box, std::uint64_t* marks, std::uint64_t* summary) const;

    // The id of entry `64 * block + bit` without reading the entry, or 0 when the block's ids have gaps.
    std::uint64_t blockFirstId(std::size_t block) const { return blockFirstId_[block]; }

private:
    std::uint32_t cellOf(double coord, double origin, double size) const;

    Aabb2 bounds_;
    std::uint32_t cells_ = 1;
    double cellWidth_ = 1, cellHeight_ = 1;
    bool exact_ = false;                // the cell regions are the arithmetic ones (finite, unclamped spans)
    std::vector<std::uint32_t> start_;  // cell (x, y) holds items_[start_[y * cells + x] .. start_[... + 1])
    // Each entry's box in floats, kept beside its index in every cell: the edge cells of a
    // query test their items from memory in order, where reading the entries would miss the cache at each.
    struct CellBox {
        float minX, minY, maxX, maxY;
    };
    std::vector<std::uint32_t> items_;  // entry indexes, ascending within each cell
    std::vector<CellBox> itemBoxes_;    // parallel to items_
    std::vector<std::uint32_t> large_;  // entries spanning too many cells, tested by every query
    std::vector<std::uint64_t> blockFirstId_;
};

}  // namespace ov::spatial
