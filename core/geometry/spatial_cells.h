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

// An entry's box in floats.
struct CellBox {
    float minX, minY, maxX, maxY;
};

struct Kernels;

class CellGrid {
public:
    // The query kernels: portable ones, or ones built for processors with BMI2 and AVX-512 VBMI2. Both give
    // the same answers.
    enum class Kernel { Portable, Wide };
    // The fastest this processor runs.
    static Kernel bestKernel();

    // entries: ascending ids, boxes finite and not empty, all inside bounds. A kernel the processor lacks
    // falls back to the portable one.
    CellGrid(std::span<const Entry> entries, const Aabb2& bounds, Kernel kernel = bestKernel());

    // Marks every entry whose box meets `box` in `marks` (one bit per entry) and `summary` (one bit per
    // word of marks); both are sized for the entries by the caller and zero. Returns at least the number of
    // bits it set.
    std::size_t mark(std::span<const Entry> entries, const Aabb2& box, std::uint64_t* marks,
                     std::uint64_t* summary) const;

    // Clears the mark of entry i, and its summary bit when that leaves the word empty.
    static void unmark(std::size_t i, std::uint64_t* marks, std::uint64_t* summary);

    // Writes the ids of the marked entries, ascending, from `to` on and returns the end; zeroes the marks and
    // the summary. Writes up to kEmitSpare slots past the end. A summary bit must mean a word that is not zero.
    static constexpr std::size_t kEmitSpare = 8;
    std::uint64_t* emit(std::span<const Entry> entries, std::uint64_t* marks, std::uint64_t* summary,
                        std::size_t summaryWords, std::uint64_t* to) const;

private:
    std::uint32_t cellOf(double coord, double origin, double size) const;
    const Kernels& kernels() const;

    Aabb2 bounds_;
    std::uint32_t cells_ = 1;
    double cellWidth_ = 1, cellHeight_ = 1;
    Kernel kernel_;
    bool exact_ = false;                // the cell regions are the arithmetic ones (finite, unclamped spans)
    std::vector<std::uint32_t> start_;  // cell (x, y) holds items_[start_[y * cells + x] .. start_[... + 1])
    // Each entry's box in floats, kept beside its index in every cell: the edge cells of a
    // query test their items from memory in order, where reading the entries would miss the cache at each.
    std::vector<std::uint32_t> items_;  // entry indexes, ascending within each cell
    std::vector<CellBox> itemBoxes_;    // parallel to items_
    std::vector<std::uint32_t> large_;  // entries spanning too many cells, tested by every query
    std::vector<CellBox> largeBoxes_;   // parallel to large_
    // The id of entry 64 * w + bit is blockFirstId_[w] + bit, and of entry 4096 * s + bit is
    // chunkFirstId_[s] + bit; 0 where the block's or the chunk's ids have gaps.
    std::vector<std::uint64_t> blockFirstId_;
    std::vector<std::uint64_t> chunkFirstId_;
};

}  // namespace ov::spatial
