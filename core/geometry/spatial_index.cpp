// The geometry store's spatial index: a uniform grid over the entity bounds whose cell rows live in 2, 4
// or 8 temporary database shards, plus a short list of entities changed since the last rebuild.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "core/geometry/file_entries.h"
#include "core/geometry/geometry_store.h"
#include "orvadb/database.h"
#include "spatial_cells.h"
#include "spatial_shard_files.h"
#include "util/workers/beside.h"
#include "util/workers/parallel_for.h"

namespace ov {

struct GeometryStore::SpatialOrvaDbBackend {
    // A shard's rows live in its file only: queries find their candidates in the in-memory cells, where
    // an open database, a snapshot and an equality index would hold every row again (about 48 bytes a
    // pair, 130 MB at a million entities) for nothing that reads them.
    struct Shard {
        std::filesystem::path file;
        std::uint64_t rowCount = 0;
    };
    std::array<Shard, 8> shards;
    std::uint8_t shardCount = 0;
    mutable std::atomic<std::uint64_t> queries{0};
    // Where queries find their candidates: the same entries in memory, on a finer grid.
    std::optional<spatial::CellGrid> cells;

    ~SpatialOrvaDbBackend() {
        for (Shard& s : shards)
            if (!s.file.empty()) removeCanvasOrvaDbFamily(s.file);
    }
};

namespace {

using Backend = GeometryStore::SpatialOrvaDbBackend;

constexpr std::uint64_t kShardCache = 2097152;
constexpr std::size_t kBatchRows = 4096;
constexpr std::size_t kReturnFreedEntries = 262144;  // below, the shards free too little to be worth a trim

// Twelve bytes: the cells take entry indexes in 32 bits too, so a larger store has no cells nor shards.
struct CellPair {
    std::uint32_t x, y;
    std::uint32_t entry;
};

struct Grid {
    Aabb2 bounds;
    std::uint32_t cells = 0;
    double cellWidth = 1, cellHeight = 1;

    std::uint32_t cellOf(double coord, double origin, double size) const {
        const double v = std::floor((coord - origin) / size);
        if (!(v > 0)) return 0;
        if (v >= cells - 1) return cells - 1;
        return static_cast<std::uint32_t>(v);
    }
    void range(const Aabb2& b, std::uint32_t& x0, std::uint32_t& x1, std::uint32_t& y0, std::uint32_t& y1) const {
        x0 = cellOf(b.minX, bounds.minX, cellWidth);
        x1 = cellOf(b.maxX, bounds.minX, cellWidth);
        y0 = cellOf(b.minY, bounds.minY, cellHeight);
        y1 = cellOf(b.maxY, bounds.minY, cellHeight);
    }
    // The cell centre on a 16-bit scale picks the shard: halves, quadrants, quadrants cut once more in x.
    unsigned shardOf(std::uint32_t x, std::uint32_t y, unsigned shardCount) const {
        if (cells == 0) return 0;
        const std::uint64_t n2 = 2ull * cells;
        const std::uint64_t qx = std::min<std::uint64_t>(65535, (2ull * x + 1) * 65536 / n2);
        const std::uint64_t qy = std::min<std::uint64_t>(65535, (2ull * y + 1) * 65536 / n2);
        const unsigned code =
            static_cast<unsigned>(((qx >> 15) & 1) | (((qy >> 15) & 1) << 1) | (((qx >> 14) & 1) << 2));
        return code & (shardCount - 1);
    }
};

bool usableBox(const Aabb2& b) {
    return b.minX <= b.maxX && b.minY <= b.maxY && std::isfinite(b.minX) && std::isfinite(b.minY) &&
           std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

void buildShard(Backend::Shard& shard, std::vector<CellPair>& pairs, const std::filesystem::path& folder,
                unsigned number) {
    if (pairs.empty()) return;
    shard.file = uniqueCanvasOrvaDbPath(folder, number);
    removeCanvasOrvaDbFamily(shard.file);
    const std::vector<orvadb::Field> schema{{"cell_key", orvadb::Type::u64}, {"entry", orvadb::Type::u64}};
    // The shard is built again from the entities whenever it is needed and deleted with the index: its
    // commits need not wait for the disk.
    orvadb::Database database(shard.file, schema, kShardCache, orvadb::Durability::unsynced);
    std::array<orvadb::Value, 2> row;
    for (std::size_t begin = 0; begin < pairs.size(); begin += kBatchRows) {
        orvadb::Transaction tx = database.transaction();
        const std::size_t end = std::min(pairs.size(), begin + kBatchRows);
        for (std::size_t i = begin; i < end; ++i) {
            row[0] = (std::uint64_t{pairs[i].x} << 32) | pairs[i].y;
            row[1] = std::uint64_t{pairs[i].entry};
            tx.append(row);
        }
        tx.commit();
    }
    shard.rowCount = pairs.size();
    std::vector<CellPair>().swap(pairs);
}

}  // namespace

void GeometryStore::rebuildSpatialIndex() const {
    resetSpatialIndex();  // the last holder of the old backend deletes its shard files

    // The boxes and their extent on several threads (bounds only reads the store; a min and max come out the
    // same in any order), then the unusable ones, if any, dropped in order.
    const std::span<const std::uint64_t> ids = entityIds();
    reserveOnWorkers(spatialEntries, ids.size());
    spatialEntries.resize(ids.size());
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
    std::vector<Aabb2> extents(chunks);
    std::vector<DrawnExtent> drawn(chunks);
    std::vector<unsigned char> unusable(chunks, 0);
    // A drawing just opened or queried waits on this walk, which reads the store only: all the hardware threads.
    parallelFor(chunks, hardwareWorkers(), [&](std::size_t c) {
        for (std::size_t i = c * kChunk, last = std::min(ids.size(), i + kChunk); i < last; ++i) {
            SpatialEntry& e = spatialEntries[i];
            const Ref* r = find(ids[i]);
            e = {ids[i], r ? bounds(*r) : Aabb2{}};
            if (usableBox(e.box))
                extents[c].expand(e.box);
            else
                unusable[c] = 1;
            // Counted as a walk of the record lists counts what a drawing shows, which then need not walk.
            const EntityStyle* style = r ? styleAt(*r) : nullptr;
            if (!e.box.empty() && style && (style->flags & style_flags::kComponentOnly) == 0) {
                ++drawn[c].count;
                drawn[c].bounds.expand(e.box);
            }
        }
    });
    for (const Aabb2& extent : extents) spatialBounds.expand(extent);
    spatialDrawn = {};
    for (const DrawnExtent& d : drawn) {
        spatialDrawn.count += d.count;
        spatialDrawn.bounds.expand(d.bounds);
    }
    spatialDrawnRevision = revision;
    const auto firstUnusable = std::find(unusable.begin(), unusable.end(), 1);
    if (firstUnusable != unusable.end()) {
        std::size_t kept = static_cast<std::size_t>(firstUnusable - unusable.begin()) * kChunk;
        for (std::size_t i = kept; i < spatialEntries.size(); ++i)
            if (usableBox(spatialEntries[i].box)) spatialEntries[kept++] = spatialEntries[i];
        spatialEntries.resize(kept);
    }
    const auto finish = [this] {
        dirtyIds.clear();
        spatialDirty = false;
    };
    if (spatialEntries.empty()) return finish();

    const std::size_t n = spatialEntries.size();
    cellsPerAxis =
        static_cast<std::uint32_t>(std::clamp<double>(std::ceil(std::sqrt(static_cast<double>(n) / 24.0)), 1.0, 256.0));
    cellWidth = std::max(spatialBounds.maxX - spatialBounds.minX, 1e-9) / cellsPerAxis;
    cellHeight = std::max(spatialBounds.maxY - spatialBounds.minY, 1e-9) / cellsPerAxis;
    if (!(cellWidth > 0) || !std::isfinite(cellWidth)) cellWidth = 1;
    if (!(cellHeight > 0) || !std::isfinite(cellHeight)) cellHeight = 1;
    // A query over most of the grid scans the entries: the cells and shards wait for the first narrower one
    // (or prepareSpatialQueries), so a drawing opened at its whole extent is painted without them.
    spatialCellsPending = true;
    finish();
}

std::optional<GeometryStore::DrawnExtent> GeometryStore::indexedDrawnExtent() const {
    if (spatialDirty || !dirtyIds.empty() || spatialDrawnRevision == 0 || spatialDrawnRevision != revision)
        return std::nullopt;
    return spatialDrawn;
}

bool GeometryStore::prepareSpatialQueries() const {
    if (spatialDirty || !spatialCellsPending) return false;
    buildSpatialCells();
    return true;
}

void GeometryStore::buildSpatialCells() const {
    spatialCellsPending = false;
    const std::size_t n = spatialEntries.size();
    const Grid grid{spatialBounds, cellsPerAxis, cellWidth, cellHeight};
    if (n > std::numeric_limits<std::uint32_t>::max()) return;  // the queries scan the entries

    // The entry-cell pairs go to their shards' lists in entry order, x outer and y inner, written in place by
    // chunks of entries on the workers: a first pass counts each chunk's pairs by the shard code of their cell
    // (the code's low bits pick the shard for every shard count), a second writes them at the chunk's offsets.
    constexpr std::size_t kPairChunk = 32768;
    const std::size_t chunks = (n + kPairChunk - 1) / kPairChunk;
    std::vector<std::array<std::uint64_t, 8>> codeCounts(chunks);
    std::vector<std::vector<std::uint64_t>> chunkOversized(chunks);
    const auto eachPair = [&](std::size_t c, auto&& oversized, auto&& pair) {
        for (std::size_t i = c * kPairChunk, last = std::min(n, i + kPairChunk); i < last; ++i) {
            std::uint32_t x0, x1, y0, y1;
            grid.range(spatialEntries[i].box, x0, x1, y0, y1);
            if (std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1) > 64) {
                oversized(i);
                continue;
            }
            for (std::uint32_t x = x0; x <= x1; ++x)
                for (std::uint32_t y = y0; y <= y1; ++y)
                    pair(CellPair{x, y, static_cast<std::uint32_t>(i)}, grid.shardOf(x, y, 8));
        }
    };
    parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
        codeCounts[c].fill(0);
        eachPair(
            c, [&](std::size_t i) { chunkOversized[c].push_back(i); },
            [&](const CellPair&, unsigned code) { ++codeCounts[c][code]; });
    });
    std::uint64_t pairCount = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (const std::uint64_t count : codeCounts[c]) pairCount += count;
        oversizedEntries.insert(oversizedEntries.end(), chunkOversized[c].begin(), chunkOversized[c].end());
    }
    std::vector<std::vector<std::uint64_t>>().swap(chunkOversized);
    const std::uint64_t weight = pairCount + 4 * n + 64 * oversizedEntries.size();
    const std::uint8_t shards = weight < 12288 ? 2 : weight < 98304 ? 4 : 8;
    shardCount = shards;

    try {
        const auto folder = processDatabaseFolder();
        if (!folder) throw std::runtime_error("no private shard folder");
        auto backend = std::make_shared<Backend>();
        backend->shardCount = shards;
        // Where each chunk's pairs start in each shard's list.
        std::vector<std::array<std::uint64_t, 8>> offsets(chunks);
        std::array<std::uint64_t, 8> sizes{};
        for (std::size_t c = 0; c < chunks; ++c) {
            std::array<std::uint64_t, 8> count{};
            for (unsigned code = 0; code < 8; ++code) count[code & (shards - 1u)] += codeCounts[c][code];
            for (unsigned k = 0; k < shards; ++k) {
                offsets[c][k] = sizes[k];
                sizes[k] += count[k];
            }
        }
        std::array<std::vector<CellPair>, 8> perShard;
        for (unsigned k = 0; k < shards; ++k) perShard[k].resize(sizes[k]);
        parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
            std::array<std::uint64_t, 8>& at = offsets[c];
            eachPair(
                c, [](std::size_t) {},
                [&](const CellPair& p, unsigned code) {
                    const unsigned k = code & (shards - 1u);
                    perShard[k][at[k]++] = p;
                });
        });
        if (shards >= 4 && n >= 4096) {
            // Every shard on a thread of its own; the first failure comes back once all have finished.
            sideBySide(shards, [&](std::size_t k) {
                buildShard(backend->shards[k], perShard[k], *folder, static_cast<unsigned>(k));
            });
        } else {
            for (unsigned k = 0; k < shards; ++k) buildShard(backend->shards[k], perShard[k], *folder, k);
        }
        // The cells once the shards' pair lists and databases are gone, so the two never take memory at once;
        // those were freed on other threads, whose malloc arenas keep the memory unless it is given back.
        if (n >= kReturnFreedEntries) ::malloc_trim(0);
        backend->cells.emplace(spatialEntries, spatialBounds);
        std::uint64_t rows = 0;
        for (const auto& s : backend->shards) rows += s.rowCount;
        indexedRows = rows;
        spatialBackend = std::move(backend);
    } catch (...) {
        // Without shards the queries scan the entries; the answers stay the same.
        spatialBackend.reset();
        shardCount = 0;
        indexedRows = 0;
    }
}

void GeometryStore::queryAabbInto(const Aabb2& box, std::vector<std::uint64_t>& out) const {
    out.clear();
    if (box.maxX < box.minX || box.maxY < box.minY) return;
    if (spatialDirty) rebuildSpatialIndex();
    if (spatialBackend) spatialBackend->queries.fetch_add(1, std::memory_order_relaxed);

    if (!spatialEntries.empty() && meets(spatialBounds, box)) {
        const Grid grid{spatialBounds, cellsPerAxis, cellWidth, cellHeight};
        const Aabb2 clipped{std::max(box.minX, spatialBounds.minX), std::max(box.minY, spatialBounds.minY),
                            std::min(box.maxX, spatialBounds.maxX), std::min(box.maxY, spatialBounds.maxY)};
        std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (cellsPerAxis > 0) grid.range(clipped, x0, x1, y0, y1);
        const std::uint64_t cx = x1 - x0 + 1, cy = y1 - y0 + 1;
        const bool narrow = cellsPerAxis > 0 && 10 * cx * cy < 9ull * cellsPerAxis * cellsPerAxis;
        if (narrow && spatialCellsPending) buildSpatialCells();
        if (narrow && spatialBackend) {
            collectFromCells(box, out);
        } else {
            std::vector<std::uint64_t> sortedDirty;
            if (dirtyIds.size() > 12) {
                sortedDirty = dirtyIds;
                std::sort(sortedDirty.begin(), sortedDirty.end());
            }
            const auto isDirty = [&](std::uint64_t id) {
                return sortedDirty.empty() ? std::find(dirtyIds.begin(), dirtyIds.end(), id) != dirtyIds.end()
                                           : std::binary_search(sortedDirty.begin(), sortedDirty.end(), id);
            };
            // Every entity changed since the rebuild is in dirtyIds (any larger change makes the index
            // rebuild), so an entry whose id is not dirty is still live with the box it had; no id-map probe is
            // needed per entry. Entry boxes are valid and finite by construction. A large scan runs in chunks
            // on the workers, each chunk's ids kept apart and joined in order.
            constexpr std::size_t kScanChunk = 65536;
            const std::size_t n = spatialEntries.size();
            const std::size_t chunks = (n + kScanChunk - 1) / kScanChunk;
            const auto scan = [&](std::size_t first, std::size_t last, std::vector<std::uint64_t>& into) {
                for (std::size_t i = first; i < last; ++i) {
                    const SpatialEntry& e = spatialEntries[i];
                    if (meets(e.box, box) && !isDirty(e.id)) into.push_back(e.id);
                }
            };
            if (chunks <= 1) {
                reserveOnWorkers(out, n + dirtyIds.size());
                scan(0, n, out);
            } else {
                std::vector<std::vector<std::uint64_t>> found(chunks);
                parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
                    const std::size_t first = c * kScanChunk, last = std::min(n, first + kScanChunk);
                    found[c].reserve(last - first);
                    scan(first, last, found[c]);
                });
                std::vector<std::size_t> at(chunks + 1, 0);
                for (std::size_t c = 0; c < chunks; ++c) at[c + 1] = at[c] + found[c].size();
                reserveOnWorkers(out, at[chunks] + dirtyIds.size());
                out.resize(at[chunks]);
                parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
                    std::copy(found[c].begin(), found[c].end(), out.begin() + static_cast<std::ptrdiff_t>(at[c]));
                });
            }
        }
    }
    // Entries are in ascending id order and each is tested once, so only the dirty ids need merging in.
    const std::size_t fromEntries = out.size();
    for (std::uint64_t id : dirtyIds) {
        if (!exists(id)) continue;
        const Aabb2 b = bounds(id);
        if (usableBox(b) && meets(b, box)) out.push_back(id);
    }
    if (out.size() > fromEntries) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(fromEntries), out.end());
        std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fromEntries), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

void GeometryStore::collectFromCells(const Aabb2& box, std::vector<std::uint64_t>& out) const {
    const spatial::CellGrid& cells = *spatialBackend->cells;
    // One bit per entry marks a hit, one summary bit per mark word says where to look, so the hits come out
    // in entry (ascending id) order without a sort; the scan leaves both zero again.
    const std::size_t words = (spatialEntries.size() + 63) / 64;
    if (spatialMarks.size() != words) {
        spatialMarks.assign(words, 0);
        spatialMarkSummary.assign((words + 63) / 64, 0);
    }
    std::uint64_t* const marks = spatialMarks.data();
    std::uint64_t* const summary = spatialMarkSummary.data();
    const std::size_t bound = cells.mark(spatialEntries, box, marks, summary);
    // Entries changed since the rebuild answer with their current boxes, merged in by the caller.
    for (const std::uint64_t id : dirtyIds) {
        const auto at = std::lower_bound(spatialEntries.begin(), spatialEntries.end(), id,
                                         [](const SpatialEntry& e, std::uint64_t v) { return e.id < v; });
        if (at != spatialEntries.end() && at->id == id)
            spatial::CellGrid::unmark(static_cast<std::size_t>(at - spatialEntries.begin()), marks, summary);
    }
    // Sized once and written through a pointer: push_back would reload and store the vector's end at every
    // hit. Spare slots for the emitter.
    const std::size_t base = out.size();
    try {
        out.resize(base + bound + spatial::CellGrid::kEmitSpare);
    } catch (...) {
        // Out of memory for the answer: the marks must still be clear for the next query.
        std::fill(spatialMarks.begin(), spatialMarks.end(), 0);
        std::fill(spatialMarkSummary.begin(), spatialMarkSummary.end(), 0);
        throw;
    }
    const std::uint64_t* end = cells.emit(spatialEntries, marks, summary, spatialMarkSummary.size(), out.data() + base);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void GeometryStore::queriedBounds(std::span<const std::uint64_t> ids, std::span<Aabb2> out) const {
    std::vector<std::uint64_t> dirty = dirtyIds;
    std::sort(dirty.begin(), dirty.end());
    const bool indexed = !spatialDirty;
    constexpr std::size_t kChunk = 16384;
    const auto fill = [&](std::size_t c) {
        auto at = spatialEntries.begin();
        for (std::size_t i = c * kChunk, last = std::min(ids.size(), i + kChunk); i < last; ++i) {
            const std::uint64_t id = ids[i];
            if (indexed && !std::binary_search(dirty.begin(), dirty.end(), id)) {
                // Ids asked for in the entries' order (a query's answer) are mostly the very next entry.
                if (at == spatialEntries.end() || at->id != id)
                    at = std::lower_bound(at, spatialEntries.end(), id,
                                          [](const SpatialEntry& e, std::uint64_t v) { return e.id < v; });
                if (at != spatialEntries.end() && at->id == id) {
                    out[i] = (at++)->box;
                    continue;
                }
            }
            out[i] = bounds(id);
        }
    };
    const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
    if (chunks > 1)
        parallelFor(chunks, bulkWorkers(), fill);
    else if (chunks == 1)
        fill(0);
}

std::vector<std::uint64_t> GeometryStore::queryAabb(const Aabb2& box) const {
    std::vector<std::uint64_t> out;
    queryAabbInto(box, out);
    return out;
}

SpatialIndexStats GeometryStore::spatialIndexStats() const {
    try {
        if (spatialDirty) rebuildSpatialIndex();
        prepareSpatialQueries();
    } catch (...) {
    }
    SpatialIndexStats s;
    s.active = spatialBackend != nullptr;
    if (spatialBackend) {
        s.shardCount = spatialBackend->shardCount;
        s.indexedRows = indexedRows;
        s.queries = spatialBackend->queries.load(std::memory_order_relaxed);
    }
    s.entityCount = liveCount();
    s.oversizedCount = oversizedEntries.size();
    return s;
}

}  // namespace ov
