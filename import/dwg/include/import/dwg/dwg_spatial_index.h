#pragma once
// Which top-level roots of an imported DWG drawing meet a box. The roots are kept as packed 64-byte records
// (also written as a cache file that a later import of the same content reads back), a square grid of at
// most 256 x 256 cells lies over the drawing bounds, and one (cell, root) row per covered cell sits in one to
// eight database shards of 8 x 8 cell tiles; roots that cover more than 64 cells are kept apart.
// Also the box around the densest share of the drawing's weight, so a few far-away roots do not widen a fit.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct DwgSpatialRoot {
    std::uint32_t ordinal = 0;  // position in the span
    std::uint32_t kind = 0;     // lane, insert and external-reference bits of the store; carried only
    std::uint64_t entity = 0;
    Aabb2 bounds;
    std::uint64_t weight = 1;  // 0 is stored as 1
};

// Probing order of a query and the database cache's locality hint; never changes which roots come.
struct DwgSpatialQueryHint {
    std::uint8_t enabled = 0;
    Vec2 focus;
    Vec2 direction;
    std::uint8_t mode = 0;
};

class DwgSpatialIndex {
public:
    enum class Backend : std::uint8_t { None = 0, Database = 1 };

    struct Stats {
        std::uint8_t backend = 0;
        std::uint64_t rows = 0;  // (cell, root) rows of all shards
        std::uint64_t shards = 0;
        std::uint64_t queries = 0;
        std::uint64_t fileReuses = 0;  // shard files found holding rows
        std::uint64_t cacheHits = 0, cacheMisses = 0, cacheBytes = 0, cacheEntries = 0;
        bool codecPacked = false;
        std::uint64_t codecRecords = 0;
        std::uint64_t codecBytes = 0;
        bool codecFileReused = false;
    };

    DwgSpatialIndex();
    ~DwgSpatialIndex();
    DwgSpatialIndex(DwgSpatialIndex&&) noexcept;
    DwgSpatialIndex& operator=(DwgSpatialIndex&&) noexcept;
    DwgSpatialIndex(const DwgSpatialIndex&) = delete;
    DwgSpatialIndex& operator=(const DwgSpatialIndex&) = delete;

    // Replaces the whole state. key names the cache and shard files (0 stands for a missing key). False when
    // there are roots but no key, when the roots can be neither read back nor packed, or when no shard
    // database can be had; the packed records of a failed build still serve denseBounds and stats.
    bool build(std::span<const DwgSpatialRoot> roots, const Aabb2& bounds, std::uint64_t key);

    // Ascending, duplicate-free ordinals of the roots whose box meets box; out is cleared first.
    void query(const Aabb2& box, std::vector<std::uint32_t>& out, const DwgSpatialQueryHint& hint) const;
    void query(const Aabb2& box, std::vector<std::uint32_t>& out) const { query(box, out, DwgSpatialQueryHint{}); }

    Aabb2 denseBounds(double fraction) const;
    Stats stats() const;
    Backend backend() const;
    bool empty() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ov
